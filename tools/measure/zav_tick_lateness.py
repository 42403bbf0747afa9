#!/usr/bin/env python3
"""How late the music's ticks start: the first register write of each tick against the 50 Hz
grid of the timer interrupt that asks for it.

    tools/measure/zav_tick_lateness.py sim [BUILD_DIR] [--386sx20] [--keep DIR]
    tools/measure/zav_tick_lateness.py dro CAPTURE.dro [BUILD_DIR]
    tools/measure/zav_tick_lateness.py worst-module FILE

`sim` runs the program on the simulated PC (zav-sim) through the scroll-in, a long browse with
Down and Up held in turn through the tune's busiest part, and the scroll-out, and reads the times
of its OPL2 writes; `--386sx20` gives the simulated PC the costs measured in DOSBox at 3000 cycles
(zav-sim --pc 386sx20). `dro` reads DOSBox's raw OPL capture of
such a run (zav_browse_frames.py makes one), whose times are whole milliseconds, so a tick
on time shows as up to 1 ms late; it records only writes that change a register, so only ticks
whose first write is a change are timed. Either way
the writes are put beside `zav-tune log` on the build's ZAV.RAD, write for write, which tells the
tick each one belongs to; ticks are due every 23861 / 1193182 s, and the grid is placed so that
the earliest tick is on time. Prints the median, 99th percentile and largest lateness, and the
frames the viewer dropped (sim). `worst-module` writes a module whose every tick is the heaviest:
speed 1, and on every line all nine channels start a note with an instrument, a tone slide and a
volume slide (153 register writes a tick); build with -DZAV_TUNE=FILE to carry it.
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox.captures import align, expected_changes, parse_dro, player_log, \
    stop_music_writes  # noqa: E402

PIT_HZ = 1193182
TICK_SECONDS = 23861 / PIT_HZ
BUSY_START_S = 20.5        # the tune's loop, its busiest part, runs from here for 20.5 s
PASS_S = 4.6               # Down from the first page to the last at full speed, or Up back
COSTS_386SX20 = ["--pc", "386sx20"]


def lateness(first_write_seconds):
    """From {tick: time of its first write}: each tick's lateness in seconds, the grid placed so
    that the earliest tick is on time."""
    offset = min(t - tick * TICK_SECONDS for tick, t in first_write_seconds.items())
    return [t - (offset + tick * TICK_SECONDS) for tick, t in sorted(first_write_seconds.items())]


def summary(late):
    ms = sorted(x * 1000 for x in late)
    p99 = ms[min(len(ms) - 1, int(len(ms) * 0.99))]
    return (f"{len(ms)} ticks: median {statistics.median(ms):.2f} ms, 99th percentile "
            f"{p99:.2f} ms, max {ms[-1]:.2f} ms; {sum(x > 1 for x in ms)} more than 1 ms late, "
            f"{sum(x > 2 for x in ms)} more than 2 ms")


def first_writes_in_order(writes, log):
    """Writes as (seconds, register, value) that follow the log from its start: {tick: seconds of
    its first write}, and how many writes agreed."""
    first = {}
    agreed = 0
    for (t, register, value), (tick, want_register, want_value) in zip(writes, log):
        if (register, value) != (want_register, want_value):
            break
        agreed += 1
        if tick > 0:
            first.setdefault(tick, t)
    # What follows the last tick is the silencing at the end.
    rest = [(register, value) for _, register, value in writes[agreed:]]
    if rest != stop_music_writes():
        raise SystemExit(f"write {agreed} on: {rest[:4]}..., not the player's log nor the "
                         f"silencing at the end")
    return first, agreed


# ---- The simulated PC ---------------------------------------------------------------------------

def browse_keys(seconds_of_browse):
    """Down and Up held in turn from the busiest part's start, then Esc."""
    lines = []
    t = BUSY_START_S
    key = "down"
    while t < BUSY_START_S + seconds_of_browse:
        lines.append(f"{int(t * 1000)} down {key}")
        lines.append(f"{int((t + PASS_S) * 1000)} up {key}")
        t += PASS_S + 0.1
        key = "up" if key == "down" else "down"
    lines.append(f"{int(t * 1000)} down esc")
    lines.append(f"{int(t * 1000) + 100} up esc")
    return "\n".join(lines) + "\n", t + 4


def run_sim(build_dir, costs, keep):
    folder = keep or tempfile.mkdtemp(prefix="zav-tick-lateness-")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(SOURCE_DIR, "examples", "zav.nfo"), "rb") as f:
        text = f.read()
    with open(os.path.join(folder, "zav.nfo"), "wb") as f:
        f.write(text)
    keys, seconds = browse_keys(20.5)
    with open(os.path.join(folder, "browse.keys"), "w") as f:
        f.write(keys)
    opl_log = os.path.join(folder, "opl.log")
    result = subprocess.run([os.path.join(build_dir, "zav-sim"), "--dir", folder, "--keys",
                             os.path.join(folder, "browse.keys"), "--log-opl", opl_log,
                             "--report", "--max-seconds", str(seconds + 10)] + costs,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"zav-sim ended with {result.returncode}: {result.stderr}")
    writes = []
    with open(opl_log) as f:
        for line in f:
            us, register, value = line.split()
            writes.append((int(us) / 1e6, int(register, 16), int(value, 16)))
    log = player_log(build_dir, int(seconds * 50) + 100)
    first, agreed = first_writes_in_order(writes, log)
    report = [line for line in result.stderr.splitlines() if "scroll steps" in line]
    return first, agreed, len(writes), report


# ---- DOSBox's raw OPL capture -----------------------------------------------------------------

def dro_first_writes(data, build_dir):
    captured = [(t, r, v) for t, bank, r, v in parse_dro(data) if bank == 0]
    want = expected_changes(player_log(build_dir, int(captured[-1][0] * 50) + 200))
    skip, start, _ = align([(r, v) for _, r, v in captured], want)
    if start != 0:
        raise SystemExit("the capture does not follow the player's log from its first key-on")
    # A tick whose first write left its register as it was is not recorded from its start: only
    # the ticks whose first write is a change are timed.
    first, agreed = {}, 0
    for (t, r, v), (tick, want_r, want_v, opens_tick) in zip(captured[skip:], want):
        if (r, v) != (want_r, want_v):
            break
        agreed += 1
        if opens_tick:
            first[tick] = t
    return first, agreed, len(captured) - skip


# ---- The worst case -------------------------------------------------------------------------------

def worst_module():
    """Speed 1, 50 Hz; nine instruments; one pattern whose every line starts a note with an
    instrument, a tone slide and a volume slide (effect 5) on each of the nine channels."""
    out = bytearray(b"RAD " + b"worst case  " + bytes([0x10, 0x01]))
    for number in range(1, 10):
        out += bytes([number, 0x21, 0x31, 0x10 + number, 0x08, 0xF2, 0xF3, 0x54, 0x44, 0x06, 0, 0])
    out += bytes([0])
    out += bytes([2, 0x00, 0x80])            # pattern 0, then back to position 0
    table = len(out)
    out += bytes(64)
    start = len(out)
    out[table:table + 2] = struct.pack("<H", start)
    for line in range(64):
        out.append(line | (0x80 if line == 63 else 0))
        for channel in range(9):
            note = (line + channel) % 12 + 1
            octave = 3 + (line + channel) % 3
            out += bytes([channel | (0x80 if channel == 8 else 0), octave << 4 | note,
                          (channel + 1) << 4 | 0x5, 0x01])
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="what", required=True)
    sim = sub.add_parser("sim")
    sim.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    sim.add_argument("--386sx20", dest="slow", action="store_true")
    sim.add_argument("--keep", default=None)
    dro = sub.add_parser("dro")
    dro.add_argument("capture")
    dro.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    worst = sub.add_parser("worst-module")
    worst.add_argument("file")
    args = parser.parse_args()

    if args.what == "worst-module":
        with open(args.file, "wb") as f:
            f.write(worst_module())
        return 0
    build = os.path.abspath(args.build)
    if args.what == "sim":
        first, agreed, total, report = run_sim(build, COSTS_386SX20 if args.slow else [],
                                               args.keep)
        print(f"simulated PC{' at 386SX-20 costs' if args.slow else ''}: {total} writes, "
              f"{agreed} agree with the player's log in order")
        for line in report:
            print("  " + line.replace("zav-sim: ", ""))
    else:
        with open(args.capture, "rb") as f:
            first, agreed, total = dro_first_writes(f.read(), build)
        print(f"raw OPL capture: {total} writes after the cache dump, {agreed} agree with the "
              f"player's log in order (1 ms steps)")
    print("  lateness: " + summary(lateness(first)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
