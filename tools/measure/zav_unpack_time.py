#!/usr/bin/env python3
"""Times the unpacking of ZAV.COM at start-up on the real binary's platform: DOSBox at the
386-class setting of the run command.

    tools/measure/zav_unpack_time.py [BUILD_DIR] [--runs N]

Runs ZAV.COM N times, then the unpacked image (ZAV-UNPACKED.COM) N times, from one batch file,
with no text file there, so that each run ends at once with exit code 1; `PROBE CLOCK` reads the
BIOS tick count before, between and after. The difference of the two stretches, per run, is what
the unpacking adds to the start. Needs dosbox and Xvfb.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import session as zd  # noqa: E402

BIOS_TICK_HZ = 1193182 / 65536


def clocks(build_dir, runs):
    files = {"ZAV.COM": zd.find_com(build_dir, "ZAV.COM"),
             "ZAVU.COM": zd.find_com(build_dir, "ZAV-UNPACKED.COM"),
             "PROBE.COM": zd.find_com(build_dir, "PROBE.COM")}
    autoexec = ["PROBE CLOCK >C1.TXT"] + ["ZAV >NUL"] * runs + ["PROBE CLOCK >C2.TXT"] + \
        ["ZAVU >NUL"] * runs + zd.exit_code_lines("PROBE CLOCK >C3.TXT")
    with zd.Session(autoexec, files, headless=True, sound=False) as session:
        session.wait_exit(60 + 5 * runs)
        return [int(session.read_drive_file(f"C{i}.TXT").split()[1]) for i in (1, 2, 3)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    missing = zd.missing_tools(headless=True)
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return 2
    try:
        c1, c2, c3 = clocks(os.path.abspath(args.build), args.runs)
    except (zd.HarnessError, IndexError, ValueError) as error:
        print(f"zav-unpack-time: {error}", file=sys.stderr)
        return 2
    packed = ((c2 - c1) & 0xFFFF) / BIOS_TICK_HZ / args.runs
    unpacked = ((c3 - c2) & 0xFFFF) / BIOS_TICK_HZ / args.runs
    resolution = 1 / BIOS_TICK_HZ / args.runs
    print(f"DOSBox cycles={zd.CYCLES}; {args.runs} runs each, ending at once without a text file")
    print(f"  ZAV.COM:          {packed * 1000:6.0f} ms a run")
    print(f"  ZAV-UNPACKED.COM: {unpacked * 1000:6.0f} ms a run")
    print(f"  unpacking:        {(packed - unpacked) * 1000:6.0f} ms "
          f"(BIOS tick resolution {resolution * 1000:.0f} ms a run)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
