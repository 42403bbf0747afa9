#!/usr/bin/env python3
"""Counts the instructions ZAV.COM's unpacking stub executes, which is its time in DOSBox at a
fixed cycles setting (one cycle an instruction): exact, in a second, without DOSBox.

    tools/measure/zav_unpack_count.py [BUILD_DIR] [--by-label]

Runs the build's ZAV.COM in a CPU emulator (tools/pack/stub_run.py, python3-unicorn) from DOS's
start to the stub's jump to 0100h, checks that the image it left is ZAV-UNPACKED.COM, and prints
the count and the time at 3000 and 1500 cycles; --by-label also where the instructions went, by
the stub's labels (from the linked stub's symbols).
"""

import argparse
import bisect
import collections
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "pack"))
import stub_run  # noqa: E402


def labels(elf):
    """(address, name) of the linked stub's code labels, in order."""
    out = subprocess.run(["nm", "-n", elf], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1].lower() == "t":
            found.append((int(fields[0], 16), fields[2]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--by-label", action="store_true")
    args = parser.parse_args()
    python = stub_run.interpreter()
    if python is None:
        print("zav-unpack-count: needs the unicorn engine (sudo apt-get install -y python3-unicorn)",
              file=sys.stderr)
        return 2
    if python != sys.executable:
        return subprocess.run([python] + sys.argv).returncode
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "ZAV.COM"), "rb") as f:
        program = f.read()
    with open(os.path.join(build, "ZAV-UNPACKED.COM"), "rb") as f:
        image = f.read()
    result = stub_run.run(program, by_address=args.by_label)
    if result.fault or result.image(len(image)) != image:
        print(f"zav-unpack-count: the stub did not unpack the image ({result.fault or 'other bytes'})",
              file=sys.stderr)
        return 1
    n = result.instructions
    print(f"ZAV.COM's stub: {n} instructions, {n / 3000:.0f} ms at 3000 cycles, "
          f"{n / 1500:.0f} ms at 1500")
    if args.by_label:
        found = labels(os.path.join(build, "dos", "ZAV.COM.packed.elf"))
        starts = [address for address, _ in found]
        totals = collections.Counter()
        for address, count in result.by_address.items():
            i = bisect.bisect_right(starts, address) - 1
            totals[found[i][1] if i >= 0 else "?"] += count
        for name, count in totals.most_common():
            print(f"  {name:16s} {count:8d}  {100 * count / n:5.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
