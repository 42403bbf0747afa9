#!/usr/bin/env python3
"""Finds the order of ZAV.COM's functions, constants and variables in which its program packs
smallest, and writes it into the linker script's lists in machine/dos/section_order/ (text.ld,
rodata.ld, bss.ld), which machine/dos/zav.ld includes.

    dos_section_order.py BUILD [--steps N] [--seed S]

The packed stream is what ZAV.COM's size counts, and the packer finds more and nearer matches
when code that looks alike lies close together; where the variables lie changes the addresses
in the code that reaches them. The order changes nothing else: the code is the same, only at
other addresses.

From the build folder it takes the link of the program as the build made it (its compiler and
arguments in dos/ZAV-PROGRAM.BIN.link): it links once more and keeps the object that the
link-time optimisation made, one section per function and variable. Each step moves one section
elsewhere in its list, links that object and the start-up's again with ld alone (its lists in
place of those in the source folder), puts the tune behind the image as ZAV-UNPACKED.COM has it,
packs it with zav-pack, and keeps the move unless the stream got longer; the lists are written
whenever it got shorter. Needs the build's zav_com and zav-pack.
It starts from the lists there are, so a run goes on from the last one. Sections that the lists
do not name (a function added or renamed since) follow the named ones in the link's own order:
the lists stay valid, only perhaps no longer the best.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINKER_SCRIPT = os.path.join(SOURCE_DIR, "machine", "dos", "zav.ld")
ORDER_DIR = "section_order"  # beside the linker script, which includes its lists from there
# Each list: its file, the prefix of its sections' names, and what it orders.
LISTS = (("text.ld", ".text.", "functions"),
         ("rodata.ld", ".rodata.", "constants"),
         ("bss.ld", ".bss.", "variables"))
KINDS = tuple(prefix for _, prefix, _ in LISTS)


def sections_of(obj):
    listing = subprocess.run(["readelf", "-S", "-W", obj], capture_output=True, text=True,
                             check=True).stdout
    found = {kind: [] for kind in KINDS}
    for line in listing.splitlines():
        match = re.search(r"\]\s+(\S+)\s", line)
        if not match:
            continue
        name = match.group(1)
        for kind in KINDS:
            if name.startswith(kind):
                found[kind].append(name)
    return found


def read_order(folder):
    order = {}
    for file_name, prefix, _ in LISTS:
        path = os.path.join(folder, file_name)
        text = open(path).read() if os.path.exists(path) else ""
        order[prefix] = [name for name in re.findall(r"\*\((\S+)\)", text)
                         if name.startswith(prefix)]
    return order


def write_order(folder, order):
    os.makedirs(folder, exist_ok=True)
    for file_name, prefix, what in LISTS:
        lines = ["/* The order of the program's %s in ZAV.COM's image, the one in which it packs" % what,
                 "   smallest, as cmake/dos_section_order.py found it. zav.ld includes this list;",
                 "   sections it does not name follow in the link's own order. */"]
        lines.extend("*(%s)" % name for name in order[prefix])
        open(os.path.join(folder, file_name), "w").write("\n".join(lines) + "\n")


class Packer:
    def __init__(self, build, work):
        unpacked = os.path.join(build, "ZAV-UNPACKED.COM")
        program = os.path.join(build, "dos", "ZAV-PROGRAM.BIN")
        link = os.path.join(build, "dos", "ZAV-PROGRAM.BIN.link")
        self.pack = os.path.join(build, "zav-pack")
        self.work = work
        for path in (unpacked, program, link, self.pack):
            if not os.path.exists(path):
                sys.exit("dos_section_order.py: %s missing; build first (cmake --build %s "
                         "--target zav_com zav-pack)" % (path, build))
        # The tune goes behind the program's image as zav-make put it there.
        self.module = open(unpacked, "rb").read()[os.path.getsize(program):]
        arguments = open(link).read().split("\n")[:-1]
        compiler, arguments = arguments[0], arguments[1:]
        # The start-up's object is the one written in assembly; the others hold the program.
        self.start = next(a for a in arguments if a.endswith(".S.packed.o"))
        lto = os.path.join(work, "lto")
        os.makedirs(lto)
        subprocess.run([compiler] + arguments + ["-save-temps", "-o", "program.elf"], cwd=lto,
                       check=True)
        # Without its debugging sections, which refer to the objects it was made from.
        self.ltrans = os.path.join(work, "program.o")
        subprocess.run(["objcopy", "--strip-debug", os.path.join(lto, "program.elf.ltrans0.ltrans.o"),
                        self.ltrans], check=True)

    def stream_size(self, order):
        """The packed stream's length with the sections in this order."""
        write_order(os.path.join(self.work, ORDER_DIR), order)
        elf = os.path.join(self.work, "program.elf")
        image = os.path.join(self.work, "program.bin")
        # ld looks for an included file in its working folder first: the lists just written.
        subprocess.run(["ld", "-m", "elf_i386", "-nostdlib", "--build-id=none", "--gc-sections",
                        "--no-warn-rwx-segments", "-T", LINKER_SCRIPT, "-o", elf, self.start,
                        self.ltrans], check=True, cwd=self.work)
        subprocess.run(["objcopy", "-O", "binary", elf, image], check=True)
        with open(image, "ab") as out:
            out.write(self.module)
        report = subprocess.run([self.pack, image, os.path.join(self.work, "stream")],
                                capture_output=True, text=True, check=True).stdout
        return int(report.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--steps", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        packer = Packer(args.build, work)
        present = sections_of(packer.ltrans)
        folder = os.path.join(os.path.dirname(LINKER_SCRIPT), ORDER_DIR)
        known = read_order(folder)
        # The lists' sections that are still there, then the others in the link's order.
        order = {kind: [name for name in known[kind] if name in present[kind]] +
                 [name for name in present[kind] if name not in known[kind]]
                 for kind in KINDS}
        best = packer.stream_size(order)
        print("start: stream of %d bytes" % best, flush=True)
        rng = random.Random(args.seed)
        weights = [len(order[kind]) for kind in KINDS]
        for step in range(args.steps):
            kind = rng.choices(KINDS, weights)[0]
            names = order[kind][:]
            if len(names) < 2:
                continue
            name = names.pop(rng.randrange(len(names)))
            names.insert(rng.randrange(len(names) + 1), name)
            trial = dict(order)
            trial[kind] = names
            size = packer.stream_size(trial)
            if size <= best:  # equal too: a walk along a plateau finds the way off it
                if size < best:
                    print("step %d: %d bytes" % (step, size), flush=True)
                    write_order(folder, trial)
                best = size
                order = trial
        print("best: stream of %d bytes, lists in %s" % (best, folder))


if __name__ == "__main__":
    main()
