#!/usr/bin/env python3
"""ZAV.COM on a real PC emulator: DOSBox sessions, driven and observed from outside.

A session prepares a drive folder (the .COM files and a text), writes its own DOSBox config and key
map (never the user's), starts DOSBox on the display given, or on an Xvfb of its own when there is
none, and lets the caller send keys, take screenshots, record audio, raw OPL and video, and wait
for files the DOS side writes. DOSBox's own exit status is always 0, so the batch file records the
program's ERRORLEVEL in a file.

Harness keys (unbound from the emulated keyboard, so the programs never see them):
  F5 screenshot, F6 audio (WAV) on/off, F7 raw OPL capture on/off, F8 video capture on/off,
  F12 held: fast-forward (emulated results unchanged).

`python3 tools/zav_dosbox.py run ...` is the run command; see `main` below.
"""

import argparse
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
KEY_MAP = os.path.join(HERE, "zav_dosbox_keys.map")

# A 386SX at about 20 MHz: DOSBox's fixed 3000 cycles. Slow enough that a frame's work of the
# program must really fit into one frame, as on the slowest machine the program is written for.
CYCLES = "fixed 3000"

TOOLS = [("dosbox", "dosbox"), ("Xvfb", "xvfb"), ("xdotool", "xdotool")]

# Where the batch file puts the program's ERRORLEVEL (DOSBox's own exit status is always 0).
EXIT_CODE_FILE = "RC.TXT"


def _die_with_parent():
    """In a child about to run Xvfb or DOSBox: end it when this process ends, however that
    happens (a test killed at its time limit must leave no X server or DOSBox behind)."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class HarnessError(Exception):
    """Something outside the program under test went wrong (a tool, a timeout)."""


def missing_tools(headless):
    """The (program, Debian package) pairs a session would need but cannot find."""
    needed = TOOLS if headless else TOOLS[:1]
    return [(tool, package) for tool, package in needed if shutil.which(tool) is None]


def install_hint(missing):
    packages = " ".join(package for _, package in missing)
    tools = ", ".join(tool for tool, _ in missing)
    return f"missing: {tools}. Install with: sudo apt-get install -y {packages}"


def exit_code_lines(program, result_file=EXIT_CODE_FILE):
    """Batch lines that run `program` and write its ERRORLEVEL into `result_file`: 0, 1, 255,
    or 'other' (DOS can only test 'at least N')."""
    label = "".join(c for c in result_file if c.isalnum())[:6]
    return [
        program,
        f"if errorlevel 255 goto {label}f",
        f"if errorlevel 2 goto {label}o",
        f"if errorlevel 1 goto {label}1",
        f"echo 0>{result_file}",
        f"goto {label}e",
        f":{label}f",
        f"echo 255>{result_file}",
        f"goto {label}e",
        f":{label}o",
        f"echo other>{result_file}",
        f"goto {label}e",
        f":{label}1",
        f"echo 1>{result_file}",
        f":{label}e",
    ]


def config_text(drive, captures, autoexec, mapper, sound=True):
    lines = [
        "[sdl]",
        "fullscreen=false",
        "output=surface",
        f"mapperfile={mapper}",
        "[dosbox]",
        "machine=svga_s3",
        "memsize=4",
        f"captures={captures}",
        "[render]",
        "frameskip=0",
        "aspect=false",
        "scaler=none",
        "[cpu]",
        "core=normal",
        "cputype=386",
        f"cycles={CYCLES}",
        "[mixer]",
        f"nosound={'false' if sound else 'true'}",
        "rate=44100",
        "[sblaster]",
        "oplmode=opl2",
        "oplrate=44100",
        "[gus]",
        "gus=false",
        "[speaker]",
        "tandy=off",
        "disney=false",
        "[dos]",
        "keyboardlayout=none",
        "[autoexec]",
        "@echo off",
        f'mount c "{drive}"',
        "c:",
    ]
    lines += autoexec
    lines += ["exit"]
    return "\n".join(lines) + "\n"


class Session:
    """One DOSBox run. Use as a context manager; everything started is stopped at the end."""

    def __init__(self, autoexec, files, workdir=None, headless=None, sound=True):
        self.headless = (not os.environ.get("DISPLAY")) if headless is None else headless
        missing = missing_tools(self.headless)
        if missing:
            raise HarnessError(install_hint(missing))
        self.own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="zav-dosbox-")
        self.drive = os.path.join(self.workdir, "drive")
        self.captures = os.path.join(self.workdir, "captures")
        os.makedirs(self.drive, exist_ok=True)
        os.makedirs(self.captures, exist_ok=True)
        for name, source in files.items():
            if isinstance(source, bytes):
                with open(os.path.join(self.drive, name), "wb") as f:
                    f.write(source)
            else:
                shutil.copyfile(source, os.path.join(self.drive, name))
        self.config = os.path.join(self.workdir, "zav-dosbox.conf")
        with open(self.config, "w") as f:
            f.write(config_text(self.drive, self.captures, autoexec, KEY_MAP, sound))
        self.xvfb = None
        self.dosbox = None
        self.display = os.environ.get("DISPLAY", "")
        self.window = None
        self.seen_captures = set()
        self.started = None

    # ---- life cycle -------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        env = dict(os.environ)
        if self.headless:
            self.display = self._start_xvfb()
            env["SDL_AUDIODRIVER"] = "dummy"
        env["DISPLAY"] = self.display
        self.log = open(os.path.join(self.workdir, "dosbox.log"), "w")
        self.started = time.monotonic()
        self.dosbox = subprocess.Popen(["dosbox", "-conf", self.config], cwd=self.workdir,
                                       env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)

    def _start_xvfb(self):
        # -displayfd: the server picks a free display itself, so sessions can run side by side.
        # -noreset and the long autorepeat times keep starts reliable and key events exact.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset", "-ardelay", "60000", "-arinterval", "60000"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                os.close(read_end)
                raise HarnessError("Xvfb did not report a display within 15 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                os.close(read_end)
                raise HarnessError("Xvfb ended before reporting a display")
            number += chunk
        os.close(read_end)
        return ":" + number.decode().strip()

    def stop(self):
        for process in (self.dosbox, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if getattr(self, "log", None):
            self.log.close()
        if self.own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def wait_exit(self, timeout):
        """Waits for DOSBox to close (the batch file ends with `exit`); gives the seconds since
        start."""
        try:
            self.dosbox.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"DOSBox still running after {timeout} s")
        return time.monotonic() - self.started

    def running(self):
        return self.dosbox is not None and self.dosbox.poll() is None

    # ---- the window and keys ------------------------------------------------------------------
    def _xdotool(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result

    def wait_for_title(self, pattern, timeout):
        """Waits until the DOSBox window's title matches `pattern` (a regular expression, as
        xdotool takes it), e.g. 'Program: +ZAV' while ZAV.COM runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                raise HarnessError(f"DOSBox ended while waiting for the title {pattern!r}")
            result = self._xdotool("search", "--name", pattern, check=False)
            if result.returncode == 0 and result.stdout.strip():
                self.window = result.stdout.split()[0]
                return
            time.sleep(0.05)
        raise HarnessError(f"no window titled {pattern!r} within {timeout} s")

    def _focus(self):
        if self.window is None:
            self.wait_for_title("DOSBox", 20)
        self._xdotool("windowfocus", "--sync", self.window, check=False)

    def key(self, *names):
        self._focus()
        self._xdotool("key", "--delay", "60", *names)

    def key_down(self, name):
        self._focus()
        self._xdotool("keydown", name)

    def key_up(self, name):
        self._focus()
        self._xdotool("keyup", name)

    def fast_forward(self, on):
        (self.key_down if on else self.key_up)("F12")

    # ---- files of the DOS side and captures -----------------------------------------------------
    def drive_file(self, name):
        return os.path.join(self.drive, name)

    def wait_for_file(self, name, timeout, nonempty=False):
        """Waits until the DOS side has created `name` on drive C (and written to it)."""
        path = self.drive_file(name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path) and (not nonempty or os.path.getsize(path) > 0):
                return path
            if not self.running():
                break
            time.sleep(0.02)
        if os.path.exists(path) and (not nonempty or os.path.getsize(path) > 0):
            return path
        raise HarnessError(f"{name} did not appear on drive C within {timeout} s")

    def read_drive_file(self, name):
        with open(self.drive_file(name), "rb") as f:
            return f.read()

    def exit_code(self, result_file=EXIT_CODE_FILE):
        """The ERRORLEVEL the batch file recorded, or None when it recorded none (DOSBox was
        closed before the program ended)."""
        if not os.path.exists(self.drive_file(result_file)):
            return None
        text = self.read_drive_file(result_file).decode("ascii", "replace").strip()
        return int(text) if text.isdigit() else text

    def captures_of(self, extension):
        return sorted(os.path.join(self.captures, name) for name in os.listdir(self.captures)
                      if name.lower().endswith(extension))

    def screenshot(self, timeout=20, copy_to=None):
        """Takes a screenshot of the next complete frame and gives it as an Image."""
        before = set(self.captures_of(".png"))
        self.key("F5")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = [p for p in self.captures_of(".png") if p not in before]
            if new:
                data = _complete_png(new[0])
                if data is not None:
                    if copy_to:
                        shutil.copyfile(new[0], copy_to)
                    return Image.from_png(data)
            time.sleep(0.02)
        raise HarnessError(f"no screenshot within {timeout} s")


def _complete_png(path):
    """The file's bytes once DOSBox has finished writing it (it ends with the IEND chunk)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) >= 12 and data[-12:-4] == b"\x00\x00\x00\x00IEND":
        return data
    return None


# ---- Pictures ---------------------------------------------------------------------------------

class Image:
    """An RGB picture: rows of (r, g, b) tuples."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        return self.rows[y][x]

    @staticmethod
    def from_png(data):
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise HarnessError("not a PNG file")
        position = 8
        idat = b""
        palette = None
        header = None
        while position < len(data):
            length, kind = struct.unpack(">I4s", data[position:position + 8])
            body = data[position + 8:position + 8 + length]
            position += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat += body
            elif kind == b"IEND":
                break
        width, height, depth, colour_type, _, _, interlace = header
        if depth != 8 or interlace != 0 or colour_type not in (2, 3, 6):
            raise HarnessError(f"PNG form not handled: depth {depth}, type {colour_type}")
        channels = {2: 3, 3: 1, 6: 4}[colour_type]
        raw = zlib.decompress(idat)
        stride = width * channels
        previous = bytearray(stride)
        rows = []
        offset = 0
        for _ in range(height):
            kind = raw[offset]
            line = bytearray(raw[offset + 1:offset + 1 + stride])
            offset += 1 + stride
            _unfilter(kind, line, previous, channels)
            if colour_type == 3:
                rows.append([palette[i] for i in line])
            else:
                rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
            previous = line
        return Image(width, height, rows)


def _unfilter(kind, line, previous, bpp):
    if kind == 0:
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + up) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
        elif kind == 4:
            upper_left = previous[i - bpp] if i >= bpp else 0
            p = left + up - upper_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
            predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
            line[i] = (line[i] + predictor) & 0xFF
        else:
            raise HarnessError(f"PNG filter {kind} unknown")


# ---- Raw OPL captures (.dro version 2.0) ------------------------------------------------------

def parse_dro(data):
    """The register writes of a DOSBox raw OPL capture, as (bank, register, value) in order,
    delays dropped. The capture begins with a dump of the register cache, then what followed
    the first key-on."""
    if data[:8] != b"DBRAWOPL":
        raise HarnessError("not a DOSBox raw OPL capture")
    major, minor = struct.unpack("<HH", data[8:12])
    if (major, minor) != (2, 0):
        raise HarnessError(f"raw OPL capture version {major}.{minor} not handled")
    pairs, _length_ms, _hardware, _format, _compression, short_delay, long_delay, codemap_size = \
        struct.unpack("<IIBBBBBB", data[12:26])
    codemap = data[26:26 + codemap_size]
    position = 26 + codemap_size
    writes = []
    for _ in range(pairs):
        if position + 2 > len(data):
            break  # a capture cut short: keep what is whole
        code, value = data[position], data[position + 1]
        position += 2
        if code in (short_delay, long_delay):
            continue
        bank = 1 if code & 0x80 else 0
        index = code & 0x7F
        if index >= len(codemap):
            raise HarnessError(f"raw OPL capture: code {code} outside the code map")
        writes.append((bank, codemap[index], value))
    return writes


# ---- The run command --------------------------------------------------------------------------

def find_com(build_dir, name):
    path = os.path.join(build_dir, name)
    if not os.path.exists(path):
        raise HarnessError(f"{path} not found: build it first (cmake --build {build_dir})")
    return path


def wait_until_still(session, timeout=20, banner_on_top=False):
    """Screenshots until two in a row agree (the scroll has come to rest); with `banner_on_top`,
    until the resting picture also has the cyan banner in its top row (the first page)."""
    deadline = time.monotonic() + timeout
    previous = None
    while time.monotonic() < deadline:
        image = session.screenshot()
        at_rest = previous is not None and image.rows == previous.rows
        if at_rest and (not banner_on_top or any(
                pixel == (0, 170, 170) for row in image.rows[:16] for pixel in row)):
            return image
        previous = image
    raise HarnessError(f"the screen did not come to rest within {timeout} s")


def browse_script(session, out_dir, report):
    """The short scripted browse of a headless run: scroll-in, Down held, PgDn, PgUp, Esc, with a
    screenshot after each step has come to rest."""
    session.wait_for_title("Program: +ZAV", 30)
    session.key("F6", "F7")                       # audio and raw OPL from the start
    report("ZAV.COM started; recording audio and raw OPL")
    shot = 0

    def picture(what):
        nonlocal shot
        shot += 1
        name = os.path.join(out_dir, f"{shot:02d}-{what}.png")
        session.screenshot(copy_to=name)
        report(f"screenshot {os.path.basename(name)}")

    wait_until_still(session, banner_on_top=True)
    picture("after-scroll-in")
    # A person holding each key for a while: the viewer gathers speed while a key is held.
    for key, seconds, what in (("Down", 2, "down"), ("Next", 1, "pgdn"), ("Prior", 1, "pgup")):
        session.key_down(key)
        time.sleep(seconds)
        session.key_up(key)
        wait_until_still(session)
        picture(f"after-{what}-held")
    session.key("Escape")
    report("Esc sent: scrolling out")


def run(args):
    build_dir = os.path.abspath(args.build)
    com = find_com(build_dir, "ZAV.COM")
    text = os.path.abspath(args.text)
    if not os.path.isfile(text):
        raise HarnessError(f"{args.text}: no such text file")
    headless = not os.environ.get("DISPLAY")
    autoexec = exit_code_lines("ZAV")
    out_dir = os.path.abspath(args.out or "zav-recording")
    if headless:
        if os.path.isdir(out_dir):
            shutil.rmtree(out_dir)
        os.makedirs(out_dir)

    def report(message):
        print(f"[{time.monotonic() - session.started:6.1f} s] {message}", flush=True)

    with Session(autoexec, {"ZAV.COM": com, "ZAV.NFO": text}, headless=headless) as session:
        if headless:
            print(f"No DISPLAY: running DOSBox under Xvfb ({session.display}) with a scripted "
                  f"browse; recording into {out_dir}", flush=True)
            browse_script(session, out_dir, report)
            seconds = session.wait_exit(60)
        else:
            print("DOSBox window open: browse with the cursor keys, PgUp and PgDn; Esc or Enter "
                  "ends. F5 screenshot, F6 audio on/off, F7 raw OPL on/off, F8 video on/off "
                  f"(kept in {out_dir}).", flush=True)
            seconds = session.wait_exit(None)
        code = session.exit_code()
        if headless:
            kept = session.captures_of(".wav") + session.captures_of(".dro") + \
                session.captures_of(".avi") + [session.config]
        else:  # what the user captured with the harness keys
            kept = [os.path.join(session.captures, name) for name in os.listdir(session.captures)]
            if kept:
                os.makedirs(out_dir, exist_ok=True)
        for path in kept:
            shutil.copy(path, out_dir)
        if code is None:
            print(f"DOSBox closed after {seconds:.1f} s, before ZAV.COM had ended.")
            return 2
        print(f"ZAV.COM ended with exit code {code} after {seconds:.1f} s (DOSBox session).")
        if headless or kept:
            print(f"Recording in {out_dir}:")
            for name in sorted(os.listdir(out_dir)):
                size = os.path.getsize(os.path.join(out_dir, name))
                print(f"  {name:32} {size:9} bytes")
    return code if isinstance(code, int) else 2


def main():
    parser = argparse.ArgumentParser(description="Run ZAV.COM in DOSBox.")
    sub = parser.add_subparsers(dest="command", required=True)
    run_parser = sub.add_parser("run", help="run ZAV.COM on a text file")
    run_parser.add_argument("text", nargs="?", default=os.path.join(SOURCE_DIR, "examples",
                                                                    "zav.nfo"))
    run_parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"),
                            help="the build folder that holds ZAV.COM")
    run_parser.add_argument("--out", help="where a headless run puts its recording "
                                          "(default ./zav-recording)")
    dro_parser = sub.add_parser("dro", help="print the register writes of a raw OPL capture")
    dro_parser.add_argument("file")
    args = parser.parse_args()
    try:
        if args.command == "run":
            return run(args)
        with open(args.file, "rb") as f:
            for bank, register, value in parse_dro(f.read()):
                print(f"{bank} {register:02X} {value:02X}")
        return 0
    except HarnessError as error:
        print(f"zav-dosbox: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
