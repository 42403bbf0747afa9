#!/usr/bin/env python3
"""zav-make from the command line: what it writes, what it refuses, the text it puts beside
ZAV.COM, and that the stub it sets for a stream is the stub the linker makes for that stream.

    zav_make_test.py BUILD_DIR [TEST ...]

TEST names a test class or method (unittest's names); none runs them all. The link test takes
the DOS build's tools from the environment: ZAV_CXX, ZAV_LD, ZAV_OBJCOPY.
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LANTERN = os.path.join(SOURCE_DIR, "tests", "tunes", "lantern.tune")
BUILD_DIR = None
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "web"))
from text_handover_test import CASES, text_of  # noqa: E402  (the table the run command's test reads)


def zav_make(*args, cwd=None):
    return subprocess.run([os.path.join(BUILD_DIR, "zav-make"), *args], capture_output=True,
                          text=True, cwd=cwd)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Refusals(unittest.TestCase):
    def test_a_refused_tune_writes_nothing(self):
        """Exit 1 with the checker's or the compiler's message, and no folder made."""
        with tempfile.TemporaryDirectory() as work:
            faulty = os.path.join(work, "faulty.tune")
            write(faulty, b"order 0\npattern 0\n  0 0 H-4\n")
            old = os.path.join(work, "old.rad")
            write(old, b"RAD " + b"-" * 12 + b"\x20\x04\x00\x01\x00" + bytes(64))
            for tune, message in ((faulty, f"{faulty}:3: unknown note 'H-4'"),
                                  (old, f"{old}: offset 0x0010 (16): version 0x20 is not 0x10")):
                with self.subTest(tune=tune):
                    out = os.path.join(work, "out")
                    result = zav_make("--tune", tune, "--out", out)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_bad_usage_and_an_unreadable_tune(self):
        with tempfile.TemporaryDirectory() as work:
            none = os.path.join(work, "none")
            for args in (("--tune", LANTERN), ("--out", work), ("--tune", none, "--out", work),
                         ("--tune", LANTERN, "--text", none, "--out", work)):
                with self.subTest(args=args):
                    result = zav_make(*args)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(os.listdir(work), [])


class Folder(unittest.TestCase):
    """zav-make never deletes or overwrites a file it did not write."""

    def test_writes_beside_what_is_there_and_replaces_only_its_own(self):
        with tempfile.TemporaryDirectory() as work:
            mine = os.path.join(work, "notes.txt")
            write(mine, b"a file of the user's")
            for run in range(2):  # the second run replaces the first one's ZAV.COM
                result = zav_make("--tune", LANTERN, "--out", ".", cwd=work)
                self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read(mine), b"a file of the user's")
            self.assertEqual(sorted(os.listdir(work)), [".zav-make", "ZAV.COM", "notes.txt"])
            self.assertIn("ZAV.COM: ", result.stdout)

    def test_makes_a_folder_that_is_not_there(self):
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "release", "zav")
            result = zav_make("--tune", LANTERN, "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(out)), [".zav-make", "ZAV.COM"])

    def test_refuses_where_a_name_it_needs_is_not_its_own(self):
        """A ZAV.COM of someone else's, its own changed since, a marker it did not write, a file
        in place of the folder: exit 2, the folder named, nothing changed."""
        def someone_elses(out):
            write(os.path.join(out, "ZAV.COM"), b"another program")

        def changed_since(out):
            self.assertEqual(zav_make("--tune", LANTERN, "--out", out).returncode, 0)
            with open(os.path.join(out, "ZAV.COM"), "ab") as f:
                f.write(b"patched")

        def foreign_marker(out):
            write(os.path.join(out, ".zav-make"), b"my own notes")

        for setup, says in ((someone_elses, "holds ZAV.COM, which zav-make did not write"),
                            (changed_since, "holds ZAV.COM, which zav-make did not write"),
                            (foreign_marker, "is not a marker of zav-make's")):
            with self.subTest(setup=setup.__name__), tempfile.TemporaryDirectory() as out:
                setup(out)
                before = {name: read(os.path.join(out, name)) for name in os.listdir(out)}
                result = zav_make("--tune", LANTERN, "--out", out)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(out, result.stderr)
                self.assertIn(says, result.stderr)
                after = {name: read(os.path.join(out, name)) for name in os.listdir(out)}
                self.assertEqual(after, before)
        with tempfile.TemporaryDirectory() as work:
            a_file = os.path.join(work, "file")
            write(a_file, b"x")
            result = zav_make("--tune", LANTERN, "--out", a_file)
            self.assertEqual(result.returncode, 2)
            self.assertIn(f"{a_file} is not a folder", result.stderr)
            self.assertEqual(read(a_file), b"x")


class Text(unittest.TestCase):
    def test_the_text_goes_over_as_the_run_command_hands_it_over(self):
        """Every case of the table the run command's and the page's handovers are tested on:
        ZAV.NFO holds the bytes handed over, and the notes are printed after the text's name."""
        with tempfile.TemporaryDirectory() as work:
            text = os.path.join(work, "mine.nfo")
            out = os.path.join(work, "out")
            for case in CASES:
                with self.subTest(case["name"]):
                    given = text_of(case["text"])
                    write(text, given)
                    result = zav_make("--tune", LANTERN, "--text", text, "--out", out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    handed = text_of(case["handed"]) if "handed" in case else given
                    self.assertEqual(read(os.path.join(out, "ZAV.NFO")), handed)
                    self.assertIn(f"ZAV.NFO: {len(handed)} bytes, {text} handed over", result.stdout)
                    if "notes" in case:
                        said = [line[len(text) + 2:] for line in result.stdout.splitlines()
                                if line.startswith(f"{text}: ")]
                        self.assertEqual(said, case["notes"])

    def test_refuses_a_zav_nfo_of_the_users(self):
        """Exit 2 before anything is written, the user's ZAV.NFO as it was."""
        with tempfile.TemporaryDirectory() as out:
            text = os.path.join(out, "mine.nfo")
            write(text, b"a text\r\n")
            write(os.path.join(out, "ZAV.NFO"), b"the user's own")
            result = zav_make("--tune", LANTERN, "--text", text, "--out", out)
            self.assertEqual(result.returncode, 2, result.stdout)
            self.assertIn("holds ZAV.NFO, which zav-make did not write", result.stderr)
            self.assertEqual(sorted(os.listdir(out)), ["ZAV.NFO", "mine.nfo"])
            self.assertEqual(read(os.path.join(out, "ZAV.NFO")), b"the user's own")


class Stub(unittest.TestCase):
    def test_the_stub_is_the_one_the_linker_makes_for_the_stream(self):
        """For a tune other than the one the stub's words were found with, ZAV.COM is byte for
        byte the stub linked by ld with zav-make's stream behind the image zav-make made."""
        tools = {name: os.environ.get(f"ZAV_{name.upper()}") for name in ("cxx", "ld", "objcopy")}
        if not all(tools.values()):
            self.skipTest("the DOS build's tools are not named (ZAV_CXX, ZAV_LD, ZAV_OBJCOPY)")
        dos = os.path.join(BUILD_DIR, "dos")
        with tempfile.TemporaryDirectory() as work:
            result = zav_make("--tune", LANTERN, "--out", work, "--keep-image")
            self.assertEqual(result.returncode, 0, result.stderr)
            image = read(os.path.join(work, "ZAV-UNPACKED.COM"))
            stream = os.path.join(work, "stream")
            subprocess.run([os.path.join(BUILD_DIR, "zav-pack"), os.path.join(work, "ZAV-UNPACKED.COM"),
                            stream], check=True, capture_output=True)
            program_elf = os.path.join(dos, "ZAV-PROGRAM.BIN.elf")
            end = 0x100 + len(image)
            subprocess.run([tools["cxx"], "-m16", "-march=i386", f"-I{SOURCE_DIR}",
                            f'-DZAV_PACKED_STREAM="{stream}"',
                            f'-DZAV_PACK_CONSTANTS="{os.path.join(dos, "pack_constants.inc")}"', "-c",
                            os.path.join(SOURCE_DIR, "machine", "dos", "unpack.S"),
                            "-o", os.path.join(work, "stub.o")], check=True)
            subprocess.run([tools["ld"], "-m", "elf_i386", "-nostdlib", "--no-warn-rwx-segments",
                            "-T", os.path.join(SOURCE_DIR, "machine", "dos", "unpack.ld"),
                            f"--just-symbols={program_elf}", f"--defsym=__image_end=0x{end:x}",
                            "-o", os.path.join(work, "stub.elf"), os.path.join(work, "stub.o")],
                           check=True)
            subprocess.run([tools["objcopy"], "-O", "binary", os.path.join(work, "stub.elf"),
                            os.path.join(work, "LINKED.COM")], check=True)
            self.assertEqual(read(os.path.join(work, "ZAV.COM")), read(os.path.join(work, "LINKED.COM")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])
