#!/usr/bin/env python3
"""The stack ZAV.COM's code can use, from the call graph the compiler writes at the link
(-fcallgraph-info=su: every function with its frame, return address included, and its calls).

    dos_stack_check.py CALLGRAPH START_S LINKER_SCRIPT

Works out the deepest path on each of the program's three stacks and fails (exit 1) when one
would use more than half of its stack:

- the interrupt stack (start.S), on which the timer and the keyboard interrupt handlers run,
  below what the entry pushes before it calls C++ (they never nest);
- the main stack (the linker script's reserve, the least the top of the segment keeps free):
  everything from ZavMain on;
- the break stack (start.S): the exit chain after a user break, from ZavUserBreak.

The other half is the margin, for what the compiler's figures leave out: the registers that
DOS and the BIOS save on the caller's stack during the program's interrupt 21h and 16h calls,
pushes in inline assembly, the frame of a hardware interrupt that comes in on the main or the
break stack, and the BIOS's own timer handler (with whatever hooks interrupt 1Ch) that a timer
interrupt passed on runs there too.
"""

import re
import sys

# What start.S's hardware interrupt entry pushes on the interrupt stack before it calls
# ZavRunInterruptHandler: the flags (pushfl), the eight general registers (pushal) and the four
# segment registers.
ENTRY_PUSHES = 4 + 8 * 4 + 4 * 2

# The calls through a pointer, by what is called (the source just before the call's parenthesis,
# whichever function the compiler put the call in), and what the pointer may hold. The build fails on a call
# through a pointer that is not here: say where it may go, so that the paths through it count.
INDIRECT_CALLS = {
    "slotHandlers[slot]": ["TimerInterrupt", "KeyboardInterrupt"],  # an entry slot's handler
    "handler": ["PlayerExitHandler", "KeyboardExitHandler"],        # the exit chain
    "chipWriteGate": ["PieceMayGo"],
    "spareTimeWork.begin": ["BeginForegroundPlay"],
    "spareTimeWork.step": ["ForegroundPlayStep"],
    "spareTimeWork.end": ["EndForegroundPlay"],
}
INTERRUPT_HANDLERS = INDIRECT_CALLS["slotHandlers[slot]"]

# Calls the graph shows that cannot happen below a function: {function: [functions no call
# below it ever reaches]}. The write gate sees a frame through with mayWork false, which steps no
# spare-time work: without this the music's tick would seem to call itself through the gate. The
# timer interrupt ticks the player itself only while the music does not play in the viewer's
# spare time, and then every register write goes straight to the chip, past the gate.
NEVER_BELOW = {
    "PieceMayGo": ["ForegroundPlayStep"],
    "TimerInterrupt": ["PieceMayGo"],
}


def called_through(site):
    """The targets of the call through a pointer at `site` ("file:line:column", the column that
    of the call's '(' or of the last character before it)."""
    path, line, column = site.rsplit(":", 2)
    with open(path) as f:
        text = f.read().split("\n")[int(line) - 1][:int(column)].rstrip("( ")
    for called, targets in INDIRECT_CALLS.items():
        if text.endswith(called):
            return targets
    raise SystemExit(f"stack check: {site} calls through a pointer ({text.strip()}); name what "
                     f"it may call in INDIRECT_CALLS ({__file__})")


def read_graph(path):
    """Frames {function: bytes} and calls {function: [callee]} by plain name."""
    frames, calls, bounded = {}, {}, {}
    names = {}  # node title -> plain name
    with open(path) as f:
        text = f.read()
    for title, label in re.findall(r'node: \{ title: "([^"]+)" label: "([^"]*)"', text):
        name = label.split("\\n")[0]
        names[title] = name
        size = re.search(r"\\n(\d+) bytes \(([a-z,]+)\)", label)
        if size:
            frames[name] = int(size.group(1))
            bounded[name] = "dynamic" not in size.group(2) or "bounded" in size.group(2)
    edges = re.findall(
        r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)" label: "([^"]+)"', text)
    for source, target, site in edges:
        caller = names.get(source, source)
        callee = names.get(target, target)
        callees = calls.setdefault(caller, [])
        targets = called_through(site) if callee == "Indirect Call Placeholder" else [callee]
        callees += [name for name in targets if name not in callees]
    unbounded = [name for name, ok in bounded.items() if not ok]
    if unbounded:
        raise SystemExit(f"stack check: frames of unbounded size: {', '.join(unbounded)}")
    return frames, calls


def deepest(function, frames, calls, path=(), banned=frozenset()):
    """The most stack a call of `function` can use, and the path that uses it. `path` holds the
    calls above it, each with the functions banned below it there: a function may come again
    below itself when it is called another way (the gate seeing a frame through), but not the same
    way, which would be a recursion without a bound."""
    banned = banned | frozenset(NEVER_BELOW.get(function, []))
    if (function, banned) in path:
        names = [name for name, _ in path]
        raise SystemExit(f"stack check: recursion, no bound: {' > '.join(names + [function])}")
    if function not in frames:
        raise SystemExit(f"stack check: no frame size for {function} (called by {path[-1][0]})")
    best, best_path = 0, ()
    for callee in calls.get(function, []):
        if callee in banned:
            continue
        use, below = deepest(callee, frames, calls, path + ((function, banned),), banned)
        if use > best:
            best, best_path = use, below
    return frames[function] + best, (function,) + best_path


def assembly_constant(path, name):
    with open(path) as f:
        match = re.search(rf"\.set\s+{name},\s*(\d+)", f.read())
    if not match:
        raise SystemExit(f"stack check: {name} not found in {path}")
    return int(match.group(1))


def main():
    if len(sys.argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    graph, start_s, linker_script = sys.argv[1:]
    frames, calls = read_graph(graph)
    interrupt_stack = assembly_constant(start_s, "kInterruptStackSize")
    break_stack = assembly_constant(start_s, "kBreakStackSize")
    with open(linker_script) as f:
        main_stack = int(re.search(r"__main_stack_reserve\s*=\s*(\d+)", f.read()).group(1))

    entry = frames["ZavRunInterruptHandler"] + ENTRY_PUSHES
    checks = []
    for handler in INTERRUPT_HANDLERS:
        use, path = deepest(handler, frames, calls)
        checks.append((handler, entry + use, interrupt_stack, path))
    for what, root, size in (("main", "ZavMain", main_stack),
                             ("user break", "ZavUserBreak", break_stack)):
        use, path = deepest(root, frames, calls)
        checks.append((what, use, size, path))

    failed = False
    for what, use, size, path in checks:
        limit = size // 2
        verdict = "ok" if use <= limit else "TOO DEEP"
        failed |= use > limit
        print(f"-- ZAV.COM stack, {what}: {use} of {size} bytes (at most {limit}), {verdict}: "
              f"{' > '.join(path)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
