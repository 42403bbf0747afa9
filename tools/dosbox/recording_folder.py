"""The folder a recording goes into, kept beside whatever else the user has there.

The run command never deletes or overwrites a file it did not write. In the folder it keeps a
marker, MARKER, that lists every file it wrote there with the SHA-256 of what it wrote; a file is
its own only while the marker lists it and it still holds those bytes. A new recording replaces
the files of the earlier one that are still its own, and takes no name held by anything else:
where it needs such a name, it refuses before it has recorded or removed anything.
"""

import hashlib
import os

MARKER = ".zav-recording"
HEADER = "ZAV recording: the files listed below were written by the run command, which " \
         "replaces only these.\n"


class FolderInUse(Exception):
    """The recording cannot go into the folder without touching something of the user's."""


def _digest(path):
    hasher = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            hasher.update(chunk)
    return hasher.hexdigest()


def _plain(name):
    """A name of a file right in the folder (a marker is read, never trusted to point elsewhere)."""
    return name not in ("", ".", "..", MARKER) and "/" not in name and "\0" not in name


class RecordingFolder:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        if os.path.lexists(self.path) and not os.path.isdir(self.path):
            raise FolderInUse(f"{self.path} is not a folder; nothing was recorded. "
                              f"Choose a folder with --out.")
        self.earlier = self._read_marker()
        self.written = {}

    def _file(self, name):
        return os.path.join(self.path, name)

    def _read_marker(self):
        """The files of an earlier recording: name -> SHA-256 as written."""
        marker = self._file(MARKER)
        if not os.path.lexists(marker):
            return {}
        text = None
        if os.path.isfile(marker):
            with open(marker, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        if text is None or not text.startswith(HEADER):
            raise FolderInUse(f"{self.path}: its {MARKER} is not a marker of this command; "
                              f"nothing was recorded. Choose another folder with --out.")
        earlier = {}
        for line in text[len(HEADER):].splitlines():
            digest, _, name = line.partition("  ")
            if len(digest) == 64 and _plain(name):
                earlier[name] = digest
        return earlier

    def _write_marker(self):
        lines = [HEADER] + [f"{digest}  {name}\n" for name, digest in sorted(self.written.items())]
        with open(self._file(MARKER), "w", encoding="utf-8") as f:
            f.write("".join(lines))

    def ours(self, name):
        """Whether `name` in the folder is a file of an earlier recording, as it was written."""
        path = self._file(name)
        return name in self.earlier and os.path.isfile(path) and \
            _digest(path) == self.earlier[name]

    def taken(self, names):
        """Those of `names` held by anything that is not a file of an earlier recording."""
        return [name for name in names
                if not _plain(name) or os.path.lexists(self._file(name)) and not self.ours(name)]

    def free_name(self, name, reserved=()):
        """`name`, or where that is taken, the first of name-2, name-3, ... that is free."""
        stem, extension = os.path.splitext(name)
        candidate, number = name, 1
        while candidate in reserved or self.taken([candidate]):
            number += 1
            candidate = f"{stem}-{number}{extension}"
        return candidate

    def begin(self, names):
        """Makes ready to record the files `names`: refuses when any of them is taken; else makes
        the folder and removes the earlier recording's files that are still as written."""
        taken = self.taken(names)
        if taken:
            listed = ", ".join(taken)
            raise FolderInUse(
                f"{self.path} holds {listed}, which this command did not write; nothing was "
                f"recorded and nothing there was changed. Move {'it' if len(taken) == 1 else 'them'}"
                f" or choose another folder with --out.")
        os.makedirs(self.path, exist_ok=True)
        for name in sorted(self.earlier):
            if self.ours(name):
                os.remove(self._file(name))
        self.earlier = {}
        self._write_marker()

    def put(self, name, source):
        """Copies the file `source` in as `name`, never over anything there. The marker lists it
        before it is written, so that a copy cut short is never taken for a whole one of this
        command's (its bytes differ from those listed)."""
        self.written[name] = _digest(source)
        self._write_marker()
        try:
            target = open(self._file(name), "xb")
        except FileExistsError:
            del self.written[name]
            self._write_marker()
            raise FolderInUse(f"{self._file(name)} appeared during the run; the recording's "
                              f"{name} was not kept there.")
        try:
            with open(source, "rb") as src, target:
                for chunk in iter(lambda: src.read(1 << 20), b""):
                    target.write(chunk)
        except OSError:
            os.remove(self._file(name))  # created above, so ours to remove
            del self.written[name]
            self._write_marker()
            raise

    def files(self):
        """The files of this recording, by name."""
        return sorted(self.written)
