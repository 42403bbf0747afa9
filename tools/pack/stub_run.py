"""ZAV.COM's unpacking stub run in a CPU emulator (the unicorn engine, Debian's python3-unicorn):
DOS's start of a .COM file, the stub's work up to its jump to 0100h, and what it left.

DOSBox at a fixed cycles setting spends one cycle on every instruction, and one on each round of
a repeated string instruction, so the count of instructions the stub executes is its time there:
at 3000 cycles, 3000 of them a millisecond. (Checked against DOSBox's own clock.)

unicorn may be installed for the system's python3 only: `interpreter()` finds one that has it.
"""

import os
import subprocess
import sys

SEGMENT = 0x1000            # where the program runs: any segment with 64 KB above it
MEMORY_TOP = 0x9FFF         # the PSP's first segment beyond the program's memory
LOAD_ADDRESS = 0x100
REGISTERS_AT_START = {      # as DOS might give them; the stub must give them back
    "ax": 0x1234, "bx": 0x5678, "cx": 0x00FF, "dx": 0x9ABC,
    "si": 0x0100, "di": 0xFFFE, "bp": 0x091C,
}
FLAGS_AT_START = 0x0202     # interrupts on, direction clear


def has_unicorn(python):
    return subprocess.run([python, "-c", "import unicorn"], capture_output=True).returncode == 0


def interpreter():
    """A python3 that can import unicorn (this one, or the system's), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and has_unicorn(python):
            return python
    return None


class Run:
    """What a run of the stub did: the segment's 64 KB afterwards, the instructions executed
    before the jump to 0100h (None if it never got there: `fault` says why), the registers and
    flags then, and the lowest address written."""

    def __init__(self, memory, instructions, registers, flags, lowest_write, fault, by_address):
        self.memory = memory
        self.instructions = instructions
        self.registers = registers
        self.flags = flags
        self.lowest_write = lowest_write
        self.fault = fault
        self.by_address = by_address  # instructions by address, when asked for

    def image(self, length):
        return self.memory[LOAD_ADDRESS:LOAD_ADDRESS + length]


def run(program, limit=50_000_000, by_address=False):
    """Runs `program` (the bytes of a .COM file) from 0100h until it jumps back to 0100h, or until
    `limit` instructions have run, or until the processor faults; `by_address` also counts the
    instructions at each address of the segment."""
    from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE, UC_HOOK_MEM_WRITE
    from unicorn import x86_const as x86

    base = SEGMENT * 16
    emulator = Uc(UC_ARCH_X86, UC_MODE_16)
    emulator.mem_map(0, 0x100000)
    emulator.mem_write(base + 2, MEMORY_TOP.to_bytes(2, "little"))
    emulator.mem_write(base + LOAD_ADDRESS, bytes(program))
    for name in ("CS", "DS", "ES", "SS"):
        emulator.reg_write(getattr(x86, "UC_X86_REG_" + name), SEGMENT)
    for name, value in REGISTERS_AT_START.items():
        emulator.reg_write(getattr(x86, "UC_X86_REG_" + name.upper()), value)
    emulator.reg_write(x86.UC_X86_REG_SP, 0xFFFE)
    emulator.reg_write(x86.UC_X86_REG_EFLAGS, FLAGS_AT_START)

    state = {"count": 0, "arrivals": 0, "lowest": 0x10000, "fault": None}
    counts = {}

    def on_code(uc, address, size, _):
        if address - base == LOAD_ADDRESS:
            state["arrivals"] += 1
            if state["arrivals"] == 2:
                uc.emu_stop()
                return
        state["count"] += 1
        if by_address:
            counts[address - base] = counts.get(address - base, 0) + 1
        if state["count"] > limit:
            state["fault"] = f"still running after {limit} instructions"
            uc.emu_stop()

    def on_write(uc, access, address, size, value, _):
        state["lowest"] = min(state["lowest"], address - base)

    emulator.hook_add(UC_HOOK_CODE, on_code)
    emulator.hook_add(UC_HOOK_MEM_WRITE, on_write)
    try:
        emulator.emu_start(base + LOAD_ADDRESS, base + 0x10000)
    except UcError as error:
        state["fault"] = f"{error} at {emulator.reg_read(x86.UC_X86_REG_IP):#x}"
    if state["arrivals"] < 2 and state["fault"] is None:
        state["fault"] = "ended without jumping to 0100h"
    registers = {name: emulator.reg_read(getattr(x86, "UC_X86_REG_" + name.upper()))
                 for name in list(REGISTERS_AT_START) + ["sp"]}
    return Run(bytes(emulator.mem_read(base, 0x10000)),
               None if state["fault"] else state["count"], registers,
               emulator.reg_read(x86.UC_X86_REG_EFLAGS), state["lowest"], state["fault"], counts)
