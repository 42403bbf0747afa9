#!/usr/bin/env python3
"""What the simulated PC charges for, measured on the real binary's platform: DOSBox at the
386-class setting of the run command (or at `--cycles N`).

    tools/measure/zav_machine_costs.py [BUILD_DIR] [--cycles N] [--keep FILE]

Runs `PROBE COSTS` headless in DOSBox: each call is the mean of 200 timed with PIT channel 2,
interrupts held off, less the mean of an empty call, and divided by what it does as often as the
simulated PC counts it (30 port accesses in an OplWrite, 16 status reads in a poll). Prints each
in nanoseconds beside the name of the simulated PC's cost it stands for (`machine/sim/pc.h`).
Needs dosbox.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import session as zd  # noqa: E402

# The probe's names, how many of what the simulated PC charges for one call makes, the cost in
# the simulated PC's profile it stands for (machine/sim/pc.h), and what was timed.
COSTS = [
    ("OPLWRITE", 30, "portAccessNs", "a port access of an OplWrite (2 writes and 28 reads)"),
    ("PORTWRITE", 1, "", "a port write on its own (the OPL index)"),
    ("PORTREAD", 1, "", "a port read on its own (the OPL status)"),
    ("STATUSPOLL16", 16, "statusReadNs", "a read of the VGA's input status as the viewer polls it"),
    ("STATUSREAD", 1, "", "a read of the VGA's input status on its own"),
    ("ENTRY", 1, "interruptEntryNs", "an interrupt through the program's entry and back"),
    ("PASSON", 1, "", "the same, passed on to another handler's IRET"),
    ("BIOSTIMER", 1, "biosTimerHandlerNs", "the BIOS's interrupt 08h handler"),
    ("BIOSKEYBOARD", 1, "biosKeyboardHandlerNs", "the BIOS's interrupt 09h handler"),
    ("DOSREAD", 1, "dosServiceNs", "DOS 3Fh, read 32 bytes of a file"),
    ("DOSVECTOR", 1, "", "DOS 35h, get a vector"),
    ("DOSSETVECTOR", 1, "", "DOS 25h, set a vector"),
    ("BIOSTYPEMATIC", 1, "biosServiceNs", "interrupt 16h AX = 0305h"),
]


def probe_output(build_dir, cycles):
    zd.CYCLES = cycles
    probe = zd.find_com(build_dir, "PROBE.COM")
    autoexec = zd.exit_code_lines("PROBE COSTS >COSTS.TXT")
    with zd.Session(autoexec, {"PROBE.COM": probe}, headless=True, sound=False) as session:
        session.wait_exit(120)
        code = session.exit_code()
        text = session.read_drive_file("COSTS.TXT").decode("ascii", "replace")
    if code != 0:
        raise zd.HarnessError(f"PROBE COSTS ended with {code}: {text.strip()[:200]}")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--cycles", type=int, help="DOSBox's fixed cycles (default: the run command's)")
    parser.add_argument("--keep", help="file to keep the probe's output in")
    args = parser.parse_args()
    missing = zd.missing_tools(headless=True)
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return 2
    cycles = f"fixed {args.cycles}" if args.cycles else zd.CYCLES
    try:
        text = probe_output(os.path.abspath(args.build), cycles)
    except zd.HarnessError as error:
        print(f"zav-machine-costs: {error}", file=sys.stderr)
        return 2
    if args.keep:
        with open(args.keep, "w") as f:
            f.write(text)
    us = {f[0]: float(f[1]) for f in (line.split() for line in text.splitlines()) if len(f) >= 2}
    call = us.get("CALL", 0.0)
    print(f"DOSBox cycles={cycles}; each the mean of 200 calls less an empty call ({call:.2f} us)")
    for name, count, field, what in COSTS:
        if name not in us:
            print(f"  {name:14} not measured")
            continue
        ns = round((us[name] - call) * 1000 / count)
        print(f"  {name:14} {ns:8} ns  {field:22} {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
