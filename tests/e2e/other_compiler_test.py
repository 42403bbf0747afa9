#!/usr/bin/env python3
"""ZAV.COM built by another GCC than the reference one, end to end.

    other_compiler_test.py COMPILER SOURCE_DIR BUILD_DIR

Configures a build tree of its own under BUILD_DIR/scratch with ZAV_DOS_CXX=COMPILER, builds
ZAV.COM and the probe there, and runs the music capture test in DOSBox on that build: the
register writes DOSBox captured are the player's own. Then builds ZAV.COM there without the tuned
switches too, which takes it over its budget: the build must still succeed, with a warning that
names the reference compiler. Exit status 0 passed, 1 failed, 77 skipped (the compiler, dosbox,
Xvfb or xdotool missing).
"""

import os
import shutil
import subprocess
import sys

SKIP = 77


def run(command, what):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(f"FAILED: {what}:\n{result.stdout[-3000:]}")
        sys.exit(1)
    return result.stdout


def main():
    if len(sys.argv) != 4:
        print("usage: other_compiler_test.py COMPILER SOURCE_DIR BUILD_DIR", file=sys.stderr)
        return 2
    compiler, source, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if shutil.which(compiler) is None:
        print(f"SKIPPED: {compiler} missing (sudo apt-get install -y {compiler})")
        return SKIP
    tree = os.path.join(build, "scratch", f"dos-{compiler}")
    shutil.rmtree(tree, ignore_errors=True)
    said = run(["cmake", "-S", source, "-B", tree, f"-DZAV_DOS_CXX={compiler}"], "configuring")
    if "the size tuning and the budget are for GCC" not in said:
        print(f"FAILED: the configuration does not say which compiler the budget is for:\n{said}")
        return 1
    run(["cmake", "--build", tree, "-j2", "--target", "zav_com", "zav_probe_com"],
        f"building ZAV.COM with {compiler}")
    capture = subprocess.run([sys.executable, os.path.join(source, "tests", "e2e", "e2e_test.py"),
                              "music_capture", tree])
    if capture.returncode != 0:
        return capture.returncode

    run(["cmake", "-S", source, "-B", tree, "-DZAV_DOS_SIZE_TUNING=OFF"], "configuring untuned")
    said = run(["cmake", "--build", tree, "-j2", "--target", "zav_com"],
               f"building ZAV.COM with {compiler} without the tuned switches")
    if "over its budget" not in said or "The budget is set for GCC" not in said:
        print(f"FAILED: no warning of the budget without the tuned switches:\n{said[-3000:]}")
        return 1
    shutil.rmtree(tree, ignore_errors=True)
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
