"""DOSBox sessions: ZAV.COM and its probe on a real PC emulator, driven and observed from outside.

A session prepares a drive folder (the .COM files and a text), writes its own DOSBox config and key
map (never the user's), starts DOSBox on the display given, or on an Xvfb of its own when there is
none, and lets the caller send keys, take screenshots, record audio, raw OPL and video, and wait
for files the DOS side writes. DOSBox's own exit status is always 0, so the batch file records the
program's ERRORLEVEL in a file.

Harness keys (unbound from the emulated keyboard, so the programs never see them):
  F5 screenshot, F6 audio (WAV) on/off, F7 raw OPL capture on/off, F8 video capture on/off,
  F12 held: fast-forward (emulated results unchanged).
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from dosbox.captures import CaptureError, Image

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_MAP = os.path.join(HERE, "keys.map")

# The PC every session emulates, unless a caller (the compatibility matrix) sets another: an S3
# VGA, an OPL2 at 0x388, and a 386SX at about 20 MHz, DOSBox's fixed 3000 cycles. Slow enough that
# a frame's work of the program must really fit into one frame, as on the slowest machine the
# program is written for.
MACHINE = "svga_s3"
OPLMODE = "opl2"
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


# The exit codes the program can end with: 0, 1 (text unreadable), 8 (not enough memory), 255
# (user break). The batch file tells these apart; anything else it records as 'other'.
EXIT_CODES = (255, 8, 1)


def exit_code_lines(program, result_file=EXIT_CODE_FILE):
    """Batch lines that run `program` and write its ERRORLEVEL into `result_file`: one of
    EXIT_CODES, 0, or 'other' (DOS can only test 'at least N', so each code is told apart from
    those above it)."""
    label = "".join(c for c in result_file if c.isalnum())[:5]
    lines = [program]
    above = 256
    for code in EXIT_CODES:
        if code + 1 < above:
            lines.append(f"if errorlevel {code + 1} goto {label}o")
        lines.append(f"if errorlevel {code} goto {label}{code}")
        above = code
    lines += [f"echo 0>{result_file}", f"goto {label}e"]
    for code in EXIT_CODES:
        lines += [f":{label}{code}", f"echo {code}>{result_file}", f"goto {label}e"]
    lines += [f":{label}o", f"echo other>{result_file}", f":{label}e"]
    return lines


def config_text(drive, captures, autoexec, mapper, sound=True):
    lines = [
        "[sdl]",
        "fullscreen=false",
        "output=surface",
        f"mapperfile={mapper}",
        "[dosbox]",
        f"machine={MACHINE}",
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
        f"oplmode={OPLMODE}",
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

    def tap(self, name):
        """Presses and releases a key back to back, as an on-screen button or a remote keyboard
        sends it: both events reach the emulated keyboard within the same millisecond."""
        self._focus()
        self._xdotool("key", "--delay", "0", name)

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
                    try:
                        return Image.from_png(data)
                    except CaptureError as error:
                        raise HarnessError(f"screenshot {new[0]}: {error}")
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


def find_com(build_dir, name):
    path = os.path.join(build_dir, name)
    if not os.path.exists(path):
        raise HarnessError(f"{path} not found: build it first (cmake --build {build_dir})")
    return path


def audio_recorded(session):
    """The bytes of audio recorded so far (0 before the recording began)."""
    waves = session.captures_of(".wav")
    return os.path.getsize(waves[0]) if waves else 0


def wait_for_emulated_seconds(session, seconds, timeout, since=0):
    """Waits until `seconds` of emulated time have passed since the audio recording began, or
    since it held `since` bytes (audio_recorded), read from its growth (44.1 kHz, 16-bit
    stereo)."""
    deadline = time.monotonic() + timeout
    needed = since + int(seconds * 44100 * 4)
    while time.monotonic() < deadline:
        if audio_recorded(session) >= needed:
            return
        time.sleep(0.1)
    raise HarnessError(f"{seconds:.0f} emulated seconds did not pass within {timeout:.0f} s")
