#!/usr/bin/env python3
"""The run command's recording folder: it records beside the user's files, replaces only an
earlier recording of its own, and refuses, changing nothing, where a name it needs is taken."""

import hashlib
import os
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
from dosbox.recording_folder import HEADER, MARKER, FolderInUse, RecordingFolder  # noqa: E402


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def snapshot(top):
    """Every file under `top` with its bytes (symbolic links as their targets)."""
    seen = {}
    for folder, folders, files in os.walk(top):
        for name in files + folders:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    seen[path] = f.read()
    return seen


class RecordingFolderTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.top = self.scratch.name
        self.folder = os.path.join(self.top, "out")
        self.sources = os.path.join(self.top, "sources")
        os.makedirs(self.sources)

    def tearDown(self):
        self.scratch.cleanup()

    def source(self, name, data):
        path = os.path.join(self.sources, name)
        write(path, data)
        return path

    def record(self, files):
        """A whole recording of `files` (name -> bytes) into the folder."""
        folder = RecordingFolder(self.folder)
        folder.begin(list(files))
        for name, data in files.items():
            folder.put(name, self.source(name, data))
        return folder

    def test_records_beside_the_users_files_and_replaces_only_its_own(self):
        os.makedirs(os.path.join(self.folder, "sub"))
        write(os.path.join(self.folder, "mine.txt"), b"the user's")
        write(os.path.join(self.folder, "sub", "a.png"), b"the user's, in a subfolder")
        self.record({"a.png": b"first a", "b.wav": b"first b", "c.dro": b"first c"})
        write(os.path.join(self.folder, "b.wav"), b"edited by the user")  # no longer ours
        folder = self.record({"a.png": b"second a", "d.avi": b"second d"})
        self.assertEqual(folder.files(), ["a.png", "d.avi"])
        self.assertEqual(sorted(os.listdir(self.folder)),
                         [MARKER, "a.png", "b.wav", "d.avi", "mine.txt", "sub"])
        with open(os.path.join(self.folder, "a.png"), "rb") as f:
            self.assertEqual(f.read(), b"second a")
        with open(os.path.join(self.folder, MARKER), encoding="utf-8") as f:
            self.assertEqual(f.read(), HEADER + "".join(
                f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                for name, data in (("a.png", b"second a"), ("d.avi", b"second d"))))
        snapshot_before = snapshot(self.top)
        with self.assertRaises(FolderInUse):
            self.record({"b.wav": b"third"})
        self.assertEqual(snapshot(self.top), snapshot_before)

    def test_refuses_changing_nothing(self):
        def users_file(name):
            def make():
                write(os.path.join(self.folder, name), b"the user's")
            return make

        def a_link_to_a_file_outside():
            write(os.path.join(self.top, "outside"), b"earlier")
            os.symlink(os.path.join(self.top, "outside"), os.path.join(self.folder, "a.png"))

        cases = {
            "a file of the user's under a name needed": (users_file("a.png"), "a.png"),
            "a folder under a name needed": (
                lambda: os.makedirs(os.path.join(self.folder, "a.png", "x")), "a.png"),
            "a link under a name needed": (a_link_to_a_file_outside, "a.png"),
            "a file of the user's under the marker's name": (users_file(MARKER), MARKER),
        }
        for what, (make, named) in cases.items():
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                os.makedirs(self.folder)
                make()
                before = snapshot(self.top)
                with self.assertRaises(FolderInUse) as refused:
                    self.record({"a.png": b"new", "b.wav": b"new"})
                self.assertIn(self.folder, str(refused.exception))
                self.assertIn(named, str(refused.exception))
                self.assertEqual(snapshot(self.top), before)

    def test_removes_nothing_outside_the_folder_whatever_its_marker_lists(self):
        outside = os.path.join(self.top, "outside")
        write(outside, b"the user's")
        digest = hashlib.sha256(b"the user's").hexdigest()
        os.makedirs(self.folder)
        write(os.path.join(self.folder, MARKER),
              (HEADER + f"{digest}  ../outside\n{digest}  {outside}\n").encode())
        self.record({"a.png": b"new"})
        self.assertTrue(os.path.exists(outside))

    def test_refuses_a_file_given_as_the_folder(self):
        write(self.folder, b"the user's")
        with self.assertRaises(FolderInUse) as refused:
            RecordingFolder(self.folder)
        self.assertIn(f"{self.folder} is not a folder", str(refused.exception))

    def test_never_writes_over_a_file_that_appears_during_the_run(self):
        folder = RecordingFolder(self.folder)
        folder.begin(["a.png"])
        write(os.path.join(self.folder, "a.png"), b"the user's, made meanwhile")
        with self.assertRaises(FolderInUse):
            folder.put("a.png", self.source("a.png", b"new"))
        with open(os.path.join(self.folder, "a.png"), "rb") as f:
            self.assertEqual(f.read(), b"the user's, made meanwhile")
        self.assertEqual(folder.files(), [])

    def test_free_name_passes_over_the_users_files_only(self):
        self.record({"zav_000.png": b"earlier"})
        write(os.path.join(self.folder, "zav_001.png"), b"the user's")
        folder = RecordingFolder(self.folder)
        self.assertEqual(folder.free_name("zav_000.png"), "zav_000.png")  # an earlier one's
        self.assertEqual(folder.free_name("zav_001.png"), "zav_001-2.png")
        self.assertEqual(folder.free_name("zav_001.png", {"zav_001-2.png"}), "zav_001-3.png")


if __name__ == "__main__":
    unittest.main()
