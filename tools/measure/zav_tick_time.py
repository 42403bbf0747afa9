#!/usr/bin/env python3
"""Times the music player's timer ticks on the real binary's platform: DOSBox at the 386-class
setting of the run command.

    tools/measure/zav_tick_time.py [BUILD_DIR] [--keep FILE]

Runs `PROBE OPLTIME` (the player's own OplWrite and TickPlayer on the carried module, timed with
PIT channel 2, interrupts held off) headless in DOSBox, and puts each tick's time beside the
number of register writes the same tick makes (`zav-tune log` on the build's ZAV.RAD). Prints
the cost of a status read and of one OplWrite, a straight-line fit of tick time on writes, the
heaviest ticks, and how many ticks last longer than half a frame and than a whole frame of the
70.086 Hz text mode (a tick that long can hide a vertical retrace from the smooth scroll).
Needs dosbox and Xvfb.
"""

import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import session as zd  # noqa: E402
from dosbox.captures import player_log  # noqa: E402

FRAME_US = 1e6 / 70.086


def probe_output(build_dir):
    probe = zd.find_com(build_dir, "PROBE.COM")
    autoexec = zd.exit_code_lines("PROBE OPLTIME >TIMES.TXT")
    with zd.Session(autoexec, {"PROBE.COM": probe}, headless=True, sound=True) as session:
        session.wait_exit(180)
        code = session.exit_code()
        text = session.read_drive_file("TIMES.TXT").decode("ascii", "replace")
    if code != 0:
        raise zd.HarnessError(f"PROBE OPLTIME ended with {code}: {text.strip()[:200]}")
    return text


def writes_per_tick(build_dir, ticks):
    counts = collections.Counter(tick for tick, _, _ in player_log(build_dir, ticks))
    return [counts[t] for t in range(1, ticks + 1)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--keep", help="file to keep the probe's output in")
    args = parser.parse_args()
    missing = zd.missing_tools(headless=True)
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return 2
    build = os.path.abspath(args.build)
    try:
        text = probe_output(build)
    except zd.HarnessError as error:
        print(f"zav-tick-time: {error}", file=sys.stderr)
        return 2
    if args.keep:
        with open(args.keep, "w") as f:
            f.write(text)
    fields = [line.split() for line in text.splitlines() if line.strip()]
    per_call = {f[0]: float(f[1]) for f in fields if f[0] in ("PORTREAD", "OPLWRITE")}
    times = [int(f[2]) for f in fields if f[0] == "TICK"]
    writes = writes_per_tick(build, len(times))

    n = len(times)
    mean_w, mean_t = sum(writes) / n, sum(times) / n
    print(f"DOSBox cycles={zd.CYCLES}; {n} ticks of the carried module")
    print(f"  status port read (through PortRead): {per_call['PORTREAD']:.2f} us")
    print(f"  OplWrite: {per_call['OPLWRITE']:.2f} us")
    spread = sum((w - mean_w) ** 2 for w in writes)
    if spread:
        slope = sum((w - mean_w) * (t - mean_t) for w, t in zip(writes, times)) / spread
        base = mean_t - slope * mean_w
        worst = max(abs(t - (base + slope * w)) for w, t in zip(writes, times))
        print(f"  tick time = {base:.0f} us + {slope:.1f} us per write (largest miss {worst:.0f} us)")
    else:  # every tick alike, as in a module whose every tick is the heaviest
        print(f"  every tick {mean_w:.0f} writes, {mean_t:.0f} us on average")
    ranked = sorted(range(n), key=lambda i: -times[i])
    print("  heaviest ticks (tick: writes, us): " +
          ", ".join(f"{i + 1}: {writes[i]}, {times[i]}" for i in ranked[:6]))
    print(f"  ticks longer than half a frame ({FRAME_US / 2:.0f} us): "
          f"{sum(t > FRAME_US / 2 for t in times)}; longer than a frame ({FRAME_US:.0f} us): "
          f"{sum(t > FRAME_US for t in times)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
