#!/usr/bin/env python3
"""The DOS build's stack check (cmake/dos_stack_check.py) on small call graphs of the compiler's
form: it passes a program within half of each stack, and fails one that is deeper, one that
recurses, and one that calls through a pointer it was not told about.

    stack_check_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile

# Calls through pointers, as the source shows them; a call site names its line here.
SOURCE = [
    "    FarPointer next = slotHandlers[slot]();",
    "        handler();",
    "    somewhereElse();",
]
SLOT, EXIT_CHAIN, UNNAMED = "@1", "@2", "@3"

FRAMES = {  # function: (bytes, calls)
    "ZavMain": (32, ["EndProgram"]),
    "EndProgram": (8, [EXIT_CHAIN]),
    "PlayerExitHandler": (4, []),
    "KeyboardExitHandler": (4, []),
    "ZavRunInterruptHandler": (4, [SLOT]),
    "TimerInterrupt": (8, ["TickPlayer"]),
    "KeyboardInterrupt": (4, []),
    "TickPlayer": (40, []),
    "ZavUserBreak": (4, ["EndProgram"]),
}


def graph(source, changes):
    """The call graph in the compiler's form; a call through a pointer goes to the placeholder,
    labelled with its place in `source`, just after the name called."""
    frames = dict(FRAMES, **changes)
    lines = ['graph: { title: "t.o"',
             'node: { title: "__indirect_call" label: "Indirect Call Placeholder" }']
    for name, (size, calls) in frames.items():
        lines.append(f'node: {{ title: "t.o:{name}" label: "{name}\\nx.cpp:1:1\\n{size} bytes '
                     f'(static)" }}')
        for callee in calls:
            if callee.startswith("@"):
                row = int(callee[1:])
                site = f"{source}:{row}:{SOURCE[row - 1].index('(') + 1}"
                target = "__indirect_call"
            else:
                site, target = "x.cpp:2:2", f"t.o:{callee}"
            lines.append(f'edge: {{ sourcename: "t.o:{name}" targetname: "{target}" '
                         f'label: "{site}" }}')
    return "\n".join(lines + ["}"]) + "\n"


def run_check(source_dir, folder, changes):
    source = os.path.join(folder, "calls.cpp")
    with open(source, "w") as f:
        f.write("\n".join(SOURCE) + "\n")
    path = os.path.join(folder, "graph.ci")
    with open(path, "w") as f:
        f.write(graph(source, changes))
    return subprocess.run([sys.executable, os.path.join(source_dir, "cmake", "dos_stack_check.py"),
                           path, os.path.join(source_dir, "machine", "dos", "start.S"),
                           os.path.join(source_dir, "machine", "dos", "zav.ld")],
                          capture_output=True, text=True)


def main():
    source_dir = sys.argv[1]
    cases = [
        ("within every limit", {}, 0, "TimerInterrupt: 96 of 1024"),
        ("a handler's path past half the interrupt stack", {"TickPlayer": (500, [])}, 1,
         "TimerInterrupt: 556 of 1024 bytes (at most 512), TOO DEEP"),
        ("the main path past half the main stack", {"ZavMain": (2100, ["EndProgram"])}, 1,
         "main: 2112 of 4096 bytes (at most 2048), TOO DEEP"),
        ("a recursion", {"TickPlayer": (40, ["TimerInterrupt"])}, 1, "recursion, no bound"),
        ("a call through a pointer nobody named", {"TickPlayer": (40, [UNNAMED])}, 1,
         "calls through a pointer (somewhereElse)"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, changes, status, says in cases:
            result = run_check(source_dir, folder, changes)
            output = result.stdout + result.stderr
            if result.returncode != status or says not in output:
                print(f"FAILED: {what}: exit {result.returncode}, want {status} and {says!r}:\n"
                      f"{output}")
                failed += 1
    print("PASSED" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
