#!/usr/bin/env python3
"""Times ZAV.COM's start on the real binary's platform, as a user meets it: from the moment it is
started to the music's first note, packed against unpacked.

    tools/measure/zav_start_time.py [BUILD_DIR] [--runs N] [--cycles C ...]

One DOSBox session for each cycles setting (3000, about a 386SX-20, and 1500 unless told
otherwise), with the sample text and DOSBox's raw OPL capture running throughout. Before each run
of the program, `PROBE MARK` keys the FM chip on and off once; the time from that mark to the
program's first key-on in the capture is the start: DOS starting the program, the unpacking (for
ZAV.COM), loading the text, hooking the timer and setting the module up, to the first tick's
notes. ZAV.COM and the unpacked image (ZAV-UNPACKED.COM) take turns, N runs each; every run is
ended with Esc once it has played a while. The capture counts whole milliseconds. Needs dosbox,
Xvfb and xdotool.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import session as zd  # noqa: E402
from dosbox.captures import parse_dro  # noqa: E402

SAMPLE = os.path.join(SOURCE_DIR, "examples", "zav.nfo")

# PROBE MARK's two writes: channel 8 keyed on at F-number 100h, block 0, and off again.
MARK = [(0xB8, 0x21), (0xB8, 0x01)]

# How long each run plays before Esc, in emulated seconds: its start is long over by then, even
# at the slowest setting measured.
PLAY_SECONDS = 3.0

VARIANTS = (("P", "ZAV.COM"), ("U", "ZAV-UNPACKED.COM"))


def is_key_on(register, value):
    return 0xB0 <= register <= 0xB8 and value & 0x20 or register == 0xBD and value & 0x1F


def start_times(writes):
    """The milliseconds from each mark to the first key-on after it, in the order of the marks."""
    pairs = [(register, value) for _, bank, register, value in writes if bank == 0]
    times = [t for t, bank, _, _ in writes if bank == 0]
    starts = []
    i = 0
    while i + 1 < len(pairs):
        if pairs[i:i + 2] != MARK:
            i += 1
            continue
        j = i + 2
        while j < len(pairs) and not is_key_on(*pairs[j]):
            j += 1
        if j == len(pairs) or pairs[j:j + 2] == MARK:
            raise zd.HarnessError(f"no key-on after the mark at {times[i]:.3f} s")
        starts.append(round((times[j] - times[i]) * 1000))
        i = j + 1
    return starts


def measure(build_dir, cycles, runs):
    """{variant file: [start in ms, ...]} from one session at `cycles`."""
    zd.CYCLES = f"fixed {cycles}"
    files = {"PROBE.COM": zd.find_com(build_dir, "PROBE.COM"), "ZAV.NFO": SAMPLE}
    order = []
    for run in range(1, runs + 1):
        for prefix, name in VARIANTS:
            # Each run has a name of its own, so its window title tells it has started.
            program = f"{prefix}{run}"
            files[f"{program}.COM"] = zd.find_com(build_dir, name)
            order.append((program, name))
    autoexec = ["PROBE WAIT"]
    for program, _ in order:
        autoexec += ["PROBE MARK", f"{program} >NUL"]
    slowest = 3000 / cycles
    with zd.Session(autoexec, files, headless=True, sound=True) as session:
        session.wait_for_title("Program: +PROBE", 30)
        session.key("F7", "F6")       # the OPL capture armed, the audio recording as the clock
        session.key("space")
        for program, _ in order:
            session.wait_for_title(f"Program: +{program}$", 30 * slowest)
            zd.wait_for_emulated_seconds(session, PLAY_SECONDS * slowest, 60 * slowest,
                                         since=zd.audio_recorded(session))
            session.key("Escape")
        session.wait_exit(60 * slowest)
        captures = session.captures_of(".dro")
        if not captures:
            raise zd.HarnessError("no raw OPL capture")
        with open(captures[0], "rb") as f:
            starts = start_times(parse_dro(f.read()))
    if len(starts) != len(order):
        raise zd.HarnessError(f"{len(starts)} marks with a start in the capture, "
                              f"{len(order)} runs")
    result = {name: [] for _, name in VARIANTS}
    for (_, name), ms in zip(order, starts):
        result[name].append(ms)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cycles", type=int, nargs="+", default=[3000, 1500])
    args = parser.parse_args()
    missing = zd.missing_tools(headless=True)
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return 2
    build = os.path.abspath(args.build)
    print(f"From the start of the program to its first note ({args.runs} runs each, in ms)")
    for cycles in args.cycles:
        try:
            result = measure(build, cycles, args.runs)
        except zd.HarnessError as error:
            print(f"zav-start-time: {error}", file=sys.stderr)
            return 2
        packed, unpacked = (result[name] for _, name in VARIANTS)
        mean_packed = sum(packed) / len(packed)
        mean_unpacked = sum(unpacked) / len(unpacked)
        print(f"DOSBox cycles=fixed {cycles}:")
        print(f"  ZAV.COM:          {mean_packed:6.0f}  ({', '.join(map(str, packed))})")
        print(f"  ZAV-UNPACKED.COM: {mean_unpacked:6.0f}  ({', '.join(map(str, unpacked))})")
        print(f"  unpacking:        {mean_packed - mean_unpacked:6.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
