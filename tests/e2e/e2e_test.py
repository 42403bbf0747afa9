#!/usr/bin/env python3
"""End-to-end tests of the real ZAV.COM in DOSBox under Xvfb, keys sent with xdotool.

    e2e_test.py TEST BUILD_DIR

TEST is one of the names in TESTS. Exit status 0 passed, 1 failed, 77 skipped (a tool missing).
Every wait is bounded and waits on something observable: a file the DOS side writes, the window
title, a screenshot showing what it must, or the growth of the audio recording (emulated time).
"""

import array
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
from dosbox import session as zd  # noqa: E402
from dosbox.recording_folder import HEADER, MARKER  # noqa: E402
from dosbox.captures import CaptureError, align, expected_changes, parse_dro, player_log, \
    stop_music_writes  # noqa: E402
from dosbox.screen import FONT_LINES, HELP_TEXT, banner_of, file_lines, page_mismatches, \
    rendered_rows, wait_for_page  # noqa: E402

SKIP = 77
SAMPLE = os.path.join(SOURCE_DIR, "examples", "zav.nfo")
OTHER_TUNE = os.path.join(SOURCE_DIR, "tests", "tunes", "lantern.tune")


# ---- Pictures of the DOS screen ---------------------------------------------------------------

def same_but_cursor(before, after):
    """Two pictures of the DOS screen are the same, apart from the blinking cursor: whatever
    differs lies within one character cell."""
    cells = set()
    for y in range(min(before.height, after.height)):
        if before.rows[y] != after.rows[y]:
            for x in range(before.width):
                if before.rows[y][x] != after.rows[y][x]:
                    cells.add((y // 16, x // 8))
    return before.width == after.width and before.height == after.height and len(cells) <= 1, \
        sorted(cells)


# ---- Sessions --------------------------------------------------------------------------------

class Run:
    """The build's programs, and a place for what a failing test leaves to look at."""

    def __init__(self, build_dir, name):
        self.build_dir = build_dir
        self.zav = zd.find_com(build_dir, "ZAV.COM")
        self.image = zd.find_com(build_dir, "ZAV-UNPACKED.COM")  # what ZAV.COM unpacks to
        self.probe = zd.find_com(build_dir, "PROBE.COM")
        self.out = os.path.join(build_dir, "e2e-output", name)
        os.makedirs(self.out, exist_ok=True)

    def session(self, autoexec, text=None, sound=False, zav=None):
        files = {"ZAV.COM": zav or self.zav, "PROBE.COM": self.probe}
        if text is not None:
            files["ZAV.NFO"] = text
        return zd.Session(autoexec, files, headless=True, sound=sound)


def expect_equal(what, got, want):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


# ---- The tests ---------------------------------------------------------------------------------

def test_no_text_file(run):
    """No zav.nfo: exactly the two lines on standard output, ERRORLEVEL 1, the screen as it was."""
    autoexec = ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV >OUT.TXT") + \
        ["PROBE WAIT >WAIT2.TXT"]
    with run.session(autoexec) as session:
        session.wait_for_file("WAIT1.TXT", 30)
        before = session.screenshot(copy_to=os.path.join(run.out, "before.png"))
        session.key("space")
        session.wait_for_file("WAIT2.TXT", 30)
        after = session.screenshot(copy_to=os.path.join(run.out, "after.png"))
        session.key("space")
        session.wait_exit(30)
        expect_equal("standard output", session.read_drive_file("OUT.TXT"),
                     b"ZAV.NFO not found!\r\nNext time get your files from a proper BBS!\r\n")
        expect_equal("exit code", session.exit_code(), 1)
    same, cells = same_but_cursor(before, after)
    if not same:
        raise AssertionError(f"the screen changed; cells that differ: {cells[:20]}")


def test_not_enough_memory(run):
    """With less than the 64 KB it runs in (PROBE HOG keeps the rest), ZAV.COM says so and ends
    with 8, not with the 1 that means the text could not be read."""
    autoexec = ["PROBE HOG"] + zd.exit_code_lines("ZAV >OUT.TXT")
    with run.session(autoexec, text=SAMPLE) as session:
        session.wait_exit(30)
        expect_equal("standard output", session.read_drive_file("OUT.TXT"),
                     b"Not enough memory: 64 KB needed.\r\n")
        expect_equal("exit code", session.exit_code(), 8)


def matrix_cell(name):
    """A cell of the compatibility matrix (tools/measure/zav_matrix.py) as a test: ZAV.COM ends
    with 0 on that PC, the first page shows exactly, and the music is captured, or with no FM
    chip at all, the program ends all the same."""
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "measure"))
    import zav_matrix

    def test(run):
        settings = zav_matrix.cells()[name]
        outcome = zav_matrix.run_cell(run.build_dir, settings, run.out, video=False)
        expect_equal(f"{name}: ended", outcome["ended"], "yes")
        expect_equal(f"{name}: exit code", outcome["exit code"], 0)
        expect_equal(f"{name}: first page shown exactly", outcome["screen"], "yes")
        if settings["oplmode"] == "none":
            expect_equal(f"{name}: music", outcome["music"], "no capture")
        elif not outcome["music"].startswith("yes"):
            raise AssertionError(f"{name}: music: {outcome['music']}")
    return test


def wait_for_first_page(session, run, text):
    """Waits until ZAV.COM shows the first page of `text`, at rest, pixel for pixel as the VGA's
    own font draws it (read by PROBE FONT, which the batch file ran first)."""
    with open(text, "rb") as f:
        lines = [banner_of(run.image), HELP_TEXT] + file_lines(f.read())
    session.wait_for_file("FONTDONE.TXT", 30)
    font = session.read_drive_file("FONT.BIN")
    expect_equal("size of the font PROBE FONT wrote", len(font), 4096)
    session.wait_for_title("Program: +ZAV", 30)
    wait_for_page(session, rendered_rows(lines[:25], font), os.path.join(run.out, "first-page.png"))


def browse_and_end(run, text):
    """Runs ZAV.COM on `text` between two pictures of the DOS screen; checks the first page after
    the scroll-in pixel for pixel, the exit code, standard output and the screen given back."""
    autoexec = FONT_LINES + ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV >OUT.TXT") + \
        ["PROBE WAIT >WAIT2.TXT"]
    with run.session(autoexec, text=text) as session:
        session.wait_for_file("WAIT1.TXT", 30)
        before = session.screenshot(copy_to=os.path.join(run.out, "before.png"))
        session.key("space")
        wait_for_first_page(session, run, text)
        session.key("Escape")
        session.wait_for_file("WAIT2.TXT", 30)
        after = session.screenshot(copy_to=os.path.join(run.out, "after.png"))
        session.key("space")
        session.wait_exit(30)
        expect_equal("standard output", session.read_drive_file("OUT.TXT"), b"")
        expect_equal("exit code", session.exit_code(), 0)
    same, cells = same_but_cursor(before, after)
    if not same:
        raise AssertionError(f"the DOS screen was not given back; cells that differ: {cells[:20]}")


def test_normal_run(run):
    """The sample: first page in the colours of the colour rule, ERRORLEVEL 0, nothing on
    standard output, the DOS screen back as it was."""
    browse_and_end(run, SAMPLE)


def test_awkward_text(run):
    """Awkward bytes show as the line rule says: NUL, 0xFF and tabs as glyphs, a 100-character
    line cut at 80, LF-only lines kept whole in one entry, and nothing after 0x1A."""
    lines = [
        b"  plain line, cyan",
        b"\x00 starts with NUL: a glyph, not a blank",
        b"\xff starts with 0xFF, then tabs:\t\t|",
        b" dark grey: first non-blank at position 2, and a dot at 28 \xfa",
        b"x" + b" " * 26 + b"\xfa yellow: the dot at position 28",
        b"0123456789" * 10,                                  # 100 characters: cut at 80
        b"after the long line",
        b"LF only\nstays in this entry\nas glyphs",
        b"\nafter CR LF LF: the second line feed is this line's first character",
        b"tail of line 10 before EOF mark \x1a and the rest is gone",
        b"never shown",
    ]
    text = b"\r\n".join(lines) + b"\r\n"
    path = os.path.join(run.out, "awkward.nfo")
    with open(path, "wb") as f:
        f.write(text)
    browse_and_end(run, path)


def wait_for_scroll_in(session, before):
    """Waits until the screen no longer shows the DOS screen `before`: the scroll-in has begun
    (it takes two seconds, far longer than one screenshot)."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if not same_but_cursor(before, session.screenshot())[0]:
            return
    raise AssertionError("the scroll-in did not begin within 30 s")


def test_key_taps(run):
    """Esc pressed and released back to back, once during the scroll-in and once while the first
    page is at rest, ends each run of ZAV.COM with 0: a tap shorter than a frame is never lost."""
    autoexec = FONT_LINES + ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV", "RC1.TXT") + \
        ["PROBE WAIT >WAIT2.TXT"] + zd.exit_code_lines("ZAV", "RC2.TXT")
    with run.session(autoexec, text=SAMPLE) as session:
        session.wait_for_file("WAIT1.TXT", 30)
        before = session.screenshot()
        session.key("space")
        wait_for_scroll_in(session, before)
        session.tap("Escape")
        session.wait_for_file("WAIT2.TXT", 20)
        expect_equal("exit code after a tap during the scroll-in", session.exit_code("RC1.TXT"), 0)
        session.key("space")
        wait_for_first_page(session, run, SAMPLE)
        session.tap("Escape")
        session.wait_exit(20)
        expect_equal("exit code after a tap while browsing", session.exit_code("RC2.TXT"), 0)


def test_stop_at_the_bottom(run):
    """PgDn held until the last page shows and a while longer, then Up held: the text moves up
    again within a second of emulated time (read off the audio recording begun with Up), since
    the text stopped at the bottom instead of gathering speed there."""
    with open(SAMPLE, "rb") as f:
        lines = [banner_of(run.image), HELP_TEXT] + file_lines(f.read())
    autoexec = FONT_LINES + zd.exit_code_lines("ZAV")
    with run.session(autoexec, text=SAMPLE, sound=True) as session:
        wait_for_first_page(session, run, SAMPLE)
        font = session.read_drive_file("FONT.BIN")
        last_page = rendered_rows(lines[100:125], font)  # entries 101-125 at the bottom bound
        keep = os.path.join(run.out, "last-page.png")
        session.key_down("Next")
        wait_for_page(session, last_page, keep)
        for _ in range(5):  # held on at the bottom: it must gather no speed there
            wait_for_page(session, last_page, keep, timeout=0)
        session.key_up("Next")
        session.key("F6")  # the audio recording is the clock of emulated time from here
        session.key_down("Up")
        deadline = time.monotonic() + 30
        while not page_mismatches(session.screenshot(), last_page):
            if time.monotonic() > deadline:
                raise AssertionError("the text did not move up within 30 s of Up held")
        waves = session.captures_of(".wav")
        seconds = os.path.getsize(waves[0]) / (44100 * 4) if waves else 0
        session.key_up("Up")
        session.key("Escape")
        session.wait_exit(30)
        expect_equal("exit code", session.exit_code(), 0)
    print(f"the text moved up {seconds:.2f} s (emulated) after Up went down")
    if seconds > 1.0:
        raise AssertionError(f"the text moved up only {seconds:.2f} s after Up went down")


def probe_lines(session, name):
    lines = session.read_drive_file(name).decode("ascii", "replace").splitlines()
    values = dict(line.split(" ", 1) for line in lines if " " in line)
    return values


def test_machine_given_back(run):
    """The probe sees the same timer and keyboard vectors and an 18.2 Hz BIOS tick before and
    after a full run of ZAV.COM, and the interrupt entries pass its own check."""
    autoexec = FONT_LINES + ["PROBE >PROBE1.TXT"] + zd.exit_code_lines("ZAV") + \
        ["PROBE >PROBE2.TXT"]
    with run.session(autoexec, text=SAMPLE) as session:
        wait_for_first_page(session, run, SAMPLE)
        session.key("Down", "Next", "Escape")
        session.wait_exit(60)
        expect_equal("exit code", session.exit_code(), 0)
        before = probe_lines(session, "PROBE1.TXT")
        after = probe_lines(session, "PROBE2.TXT")
    for key in ("INT08", "INT09", "TICK"):
        expect_equal(f"{key} after ZAV.COM (before: {before.get(key)})", after.get(key),
                     before.get(key))
    expect_equal("BIOS tick rate", after.get("TICK"), "18.2 Hz")
    for probe in (before, after):
        if not probe.get("ENTRIES", "").startswith("OK"):
            raise AssertionError(f"the probe's interrupt entry check: {probe.get('ENTRIES')}")


def test_interrupt_entries(run):
    """The machine layer's entries for real, through the probe built on it: hardware interrupt
    entries keep every register (pass-on and return paths), interrupt 24h answers "fail", and
    interrupt 23h, raised as DOS would with foreign segments and stack, ends the program through
    its exit chain with 255, leaving the vectors as they were."""
    autoexec = ["PROBE >PROBE1.TXT"] + zd.exit_code_lines("PROBE BREAK >BREAK.TXT", "BRC.TXT") + \
        ["PROBE >PROBE2.TXT"]
    with run.session(autoexec) as session:
        session.wait_exit(60)
        before = probe_lines(session, "PROBE1.TXT")
        after = probe_lines(session, "PROBE2.TXT")
        broken = session.read_drive_file("BREAK.TXT").decode("ascii", "replace").splitlines()
        code = session.exit_code("BRC.TXT")
    if not before.get("ENTRIES", "").startswith("OK"):
        raise AssertionError(f"the probe's interrupt entry check: {before.get('ENTRIES')}")
    expect_equal("interrupt 24h", broken[:1], ["CRITICAL fail, registers kept"])
    if len(broken) != 2 or \
            not broken[1].startswith("BREAK ended the probe through its exit chain, timer"):
        raise AssertionError(f"the user-break entry: {broken}")
    expect_equal("exit code after the user break", code, 255)
    for key in ("INT08", "INT09", "TICK"):
        expect_equal(f"{key} after the user break", after.get(key), before.get(key))


# ---- The chip left at rest -------------------------------------------------------------------------

WAV_HEADER = 44          # DOSBox writes the plain 44-byte header
WAV_FRAME = 4            # 16-bit stereo
WAV_RATE = 44100
WAV_LAG = 16384          # frames DOSBox holds before it writes them to the file


def wav_frames(session):
    """Frames of the audio recording written so far."""
    waves = session.captures_of(".wav")
    return max(0, os.path.getsize(waves[0]) - WAV_HEADER) // WAV_FRAME if waves else 0


def wait_for_wav_frames(session, frames, timeout=60):
    deadline = time.monotonic() + timeout
    while wav_frames(session) < frames:
        if time.monotonic() > deadline:
            raise AssertionError(f"the audio recording did not reach {frames} frames")
        time.sleep(0.1)


def quiet_stretch(session, then):
    """Waits for a second of audio that surely began after what happened before this call and
    ended before `then` is done: (first frame, end frame). The file lags behind the sound by up to
    WAV_LAG frames, so the stretch starts that much, and a quarter of a second for a program to
    start, after the frames seen now."""
    start = wav_frames(session) + WAV_LAG + WAV_RATE // 4
    wait_for_wav_frames(session, start + WAV_RATE)
    end = wav_frames(session)
    then()
    return start, end


def levels(samples):
    """(offset, rms, peak) as fractions of full scale."""
    count = len(samples) or 1
    mean = sum(samples) / count
    rms = (sum(s * s for s in samples) / count) ** 0.5
    return mean / 32768, rms / 32768, max((abs(s) for s in samples), default=0) / 32768


def test_chip_left_silent(run):
    """After ZAV.COM has ended, in the middle of its music, the chip is silent: the audio holds
    no offset, and a program that keys every channel on without setting it up (PROBE KEYON)
    stays silent, since every envelope was left at rest."""
    autoexec = ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV") + \
        ["PROBE WAIT >WAIT2.TXT", "PROBE KEYON >KEYON.TXT"]
    with run.session(autoexec, text=SAMPLE, sound=True) as session:
        session.wait_for_file("WAIT1.TXT", 30)
        session.key("F6")  # the audio from here; its length is the clock of emulated time
        session.key("space")
        session.wait_for_title("Program: +ZAV", 30)
        wait_for_wav_frames(session, wav_frames(session) + 4 * WAV_RATE)  # scroll-in, music
        session.key("Escape")
        session.wait_for_file("WAIT2.TXT", 30)
        ended = quiet_stretch(session, lambda: session.key("space"))
        session.wait_for_file("KEYON.TXT", 30)
        keyed = quiet_stretch(session, lambda: session.key("space"))
        session.wait_exit(30)
        expect_equal("exit code", session.exit_code(), 0)
        with open(session.captures_of(".wav")[0], "rb") as f:
            data = f.read()
        with open(os.path.join(run.out, "chip-left-silent.wav"), "wb") as f:
            f.write(data)
    samples = array.array("h", data[WAV_HEADER:])
    failures = []
    for what, (start, end) in (("after ZAV.COM ended", ended),
                               ("with every channel keyed on after it", keyed)):
        left = samples[start * 2:end * 2:2]
        offset, rms, peak = levels(left)
        print(f"{what}: {len(left)} frames, offset {offset:+.4f}, rms {rms:.4f}, "
              f"peak {peak:.4f} of full scale")
        if peak > 0.001:
            failures.append(f"{what}: not silent (offset {offset:+.4f}, rms {rms:.4f})")
    if failures:
        raise AssertionError("; ".join(failures))


# ---- The run command ----------------------------------------------------------------------------

def files_under(top):
    seen = {}
    for folder, _, files in os.walk(top):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                seen[os.path.relpath(os.path.join(folder, name), top)] = f.read()
    return seen


def video_streams(path):
    """(codec, frames, frame rate, seconds) of each stream of a video, by ffprobe."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_name,nb_read_frames,r_frame_rate,duration",
                          "-of", "json", path], capture_output=True, text=True, check=True)
    return [(stream["codec_name"], stream["nb_read_frames"], stream["r_frame_rate"],
             stream["duration"]) for stream in json.loads(out.stdout)["streams"]]


def test_run_command_keeps_users_files(run):
    """The run command records beside the user's files: with a file of the user's under a name
    the recording needs (in the default folder) it refuses, naming the folder, before DOSBox
    starts; with `--out .` in a folder of the user's it keeps every file there and replaces only
    the file of an earlier recording of its own. Its video is H.264 and AAC with every one of
    DOSBox's 70.086 frames a second."""
    if shutil.which("ffmpeg") is None:
        print("SKIPPED: ffmpeg missing (sudo apt-get install -y ffmpeg)")
        sys.exit(SKIP)
    home = os.path.join(run.out, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "zav-recording"))
    os.makedirs(os.path.join(home, "letters"))
    users = {"notes.txt": b"the user's notes", os.path.join("letters", "a.txt"): b"a letter",
             os.path.join("zav-recording", "zav.wav"): b"the user's own zav.wav"}
    for name, data in users.items():
        with open(os.path.join(home, name), "wb") as f:
            f.write(data)
    earlier = b"an earlier recording's audio"
    with open(os.path.join(home, "zav.dro"), "wb") as f:
        f.write(earlier)
    with open(os.path.join(home, MARKER), "w") as f:
        f.write(f"{HEADER}{hashlib.sha256(earlier).hexdigest()}  zav.dro\n")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    command = [sys.executable, os.path.join(SOURCE_DIR, "tools", "dosbox", "zav_dosbox.py"),
               "run", "--build", run.build_dir]

    before = files_under(home)
    refused = subprocess.run(command, cwd=home, env=env, capture_output=True, text=True,
                             timeout=60)
    print(refused.stdout + refused.stderr)
    expect_equal("exit status with zav.wav of the user's in the default folder",
                 refused.returncode, 2)
    folder = os.path.join(home, "zav-recording")
    if f"zav-dosbox: {folder} holds zav.wav, which this command did not write" \
            not in refused.stderr:
        raise AssertionError(f"the refusal does not name the folder and the file: "
                             f"{refused.stderr!r}")
    if "DOSBox" in refused.stdout:
        raise AssertionError("DOSBox ran although the folder was refused")
    expect_equal("files after the refusal", files_under(home), before)

    ran = subprocess.run(command + ["--out", "."], cwd=home, env=env, capture_output=True,
                         text=True, timeout=200)
    print(ran.stdout + ran.stderr)
    expect_equal("exit status of a run with --out .", ran.returncode, 0)
    after = files_under(home)
    for name, data in users.items():
        if after.get(name) != data:
            raise AssertionError(f"the user's {name} was not kept as it was")
    recorded = ["01-after-scroll-in.png", "02-after-down-held.png", "03-after-pgdn-held.png",
                "04-after-pgup-held.png", "zav.wav", "zav.dro", "zav-dosbox.conf", "zav.mp4"]
    expect_equal("files in the folder", sorted(after),
                 sorted(list(users) + recorded + [MARKER]))
    if after["zav.dro"] == earlier or not after["zav.dro"].startswith(b"DBRAWOPL"):
        raise AssertionError("the earlier recording's zav.dro was not replaced by the capture")
    for name in recorded:
        if f"  {name} " not in ran.stdout:
            raise AssertionError(f"the summary does not name {name}")
    (video, frames, rate, seconds), (audio, *_) = video_streams(os.path.join(home, "zav.mp4"))
    numerator, denominator = rate.split("/")
    print(f"zav.mp4: {video} {frames} frames at {rate} in {seconds} s, {audio}")
    expect_equal("codecs", (video, audio), ("h264", "aac"))
    if abs(int(numerator) / int(denominator) - 70.086) > 0.01 or \
            abs(int(frames) - float(seconds) * 70.086) > 1:
        raise AssertionError(f"not every frame at 70.086 a second: {frames} frames at {rate} "
                             f"in {seconds} s")


# ---- Music: the raw OPL capture against the player's own log ----------------------------------

def pass_ticks(module):
    """Ticks of the tune's first pass, from the start to the first jump back in the order list:
    pattern lines at the current speed, with set-speed (0xF) and pattern-break (0xD) effects."""
    flags = module[17]
    speed = flags & 0x1F or 256
    position = 18
    if flags & 0x80:
        position = module.index(0, position) + 1
    while module[position] != 0:
        position += 12
    position += 1
    order_length = module[position]
    orders = module[position + 1:position + 1 + order_length]
    table = position + 1 + order_length
    ticks = 0
    start_line = 0
    order = 0
    while True:
        entry = orders[order]
        if entry & 0x80:
            return ticks  # the first jump: the pass is over
        offset = module[table + 2 * entry] | module[table + 2 * entry + 1] << 8
        lines = {}
        while offset:
            line_byte = module[offset]
            offset += 1
            entries = []
            while True:
                channel, note, effect_byte = module[offset:offset + 3]
                offset += 3
                parameter = None
                if effect_byte & 0x0F:
                    parameter = module[offset]
                    offset += 1
                entries.append((effect_byte & 0x0F, parameter))
                if channel & 0x80:
                    break
            lines[line_byte & 0x3F] = entries
            if line_byte & 0x80:
                break
        line = start_line
        start_line = 0
        while line < 64:
            broke = None
            for effect, parameter in lines.get(line, []):
                if effect == 0xD and parameter < 64:
                    broke = parameter
                    break
                if effect == 0xF:
                    speed = parameter or 256
            ticks += speed
            if broke is not None:
                start_line = broke
                ticks += 1
                break
            line += 1
        order += 1
        if order >= order_length:
            order = 0


def music_capture(run, zav, module_path):
    """Runs the program `zav` with DOSBox's raw OPL capture on, for at least one full pass of the
    module it carries (the file `module_path`), and checks that the capture holds the player's
    writes for that module, in order, from the first key-on."""
    with open(module_path, "rb") as f:
        module = f.read()
    first_pass = pass_ticks(module)
    tick_hz = 18.2 if module[17] & 0x40 else 50.0
    seconds = first_pass / tick_hz + 4  # the scroll-in and a margin
    autoexec = ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV")
    with run.session(autoexec, text=SAMPLE, sound=True, zav=zav) as session:
        session.wait_for_file("WAIT1.TXT", 30)
        session.key("F7", "F6")  # arm the OPL capture before the program starts; audio as clock
        session.key("space")
        session.wait_for_title("Program: +ZAV", 30)
        session.fast_forward(True)
        try:
            zd.wait_for_emulated_seconds(session, seconds, timeout=seconds + 60)
        finally:
            session.fast_forward(False)
        session.key("Escape")
        session.wait_exit(60)
        expect_equal("exit code", session.exit_code(), 0)
        captures = session.captures_of(".dro")
        if len(captures) != 1:
            raise AssertionError(f"expected one raw OPL capture, found {captures}")
        with open(captures[0], "rb") as f:
            data = f.read()
        with open(os.path.join(run.out, "zav.dro"), "wb") as f:
            f.write(data)
    captured = [(register, value) for _, bank, register, value in parse_dro(data) if bank == 0]
    expected = expected_changes(player_log(run.build_dir, int(seconds * tick_hz) + 1000, module_path))
    skip, start, length = align(captured, expected)
    if skip is None:
        raise AssertionError(f"no stretch of the capture ({len(captured)} writes) matches the "
                             f"player's log ({len(expected)} changes)")
    span = expected[start + length - 1][0] - expected[start][0] + 1
    rest = captured[skip + length:]
    print(f"capture: {len(captured)} writes, the first {skip} the dump of the register cache; "
          f"{length} match the log in order from its change {start}, ticks "
          f"{expected[start][0]}..{expected[start + length - 1][0]}; first pass {first_pass} "
          f"ticks; {len(rest)} writes after the match")
    if start != 0:
        raise AssertionError(f"the capture follows the log only from change {start}, not from "
                             f"the first key-on")
    if span < first_pass:
        raise AssertionError(f"matched span {span} ticks is shorter than a pass ({first_pass})")
    silencing = set(stop_music_writes())
    if any(write not in silencing for write in rest):
        raise AssertionError(f"writes after the matched stretch other than the silencing: "
                             f"{rest[:10]}")


def test_music_capture(run):
    """DOSBox's raw OPL capture of a run holds the player's writes for the carried module, in
    order, from the first key-on, for at least one full pass of the tune."""
    music_capture(run, run.zav, os.path.join(run.build_dir, "ZAV.RAD"))


def test_music_capture_made(run):
    """A ZAV.COM that zav-make made from another tune (18.2 ticks a second, no description, an
    instrument above 15) plays that tune in DOSBox exactly as `zav-tune log` says."""
    module = os.path.join(run.out, "LANTERN.RAD")
    made = os.path.join(run.out, "made")
    subprocess.run([os.path.join(run.build_dir, "zav-compose"), OTHER_TUNE, "-o", module],
                   check=True)
    subprocess.run([os.path.join(run.build_dir, "zav-make"), "--tune", OTHER_TUNE, "--out", made],
                   check=True, stdout=subprocess.DEVNULL)
    music_capture(run, os.path.join(made, "ZAV.COM"), module)


TESTS = {
    "no_text_file": test_no_text_file,
    "normal_run": test_normal_run,
    "machine_given_back": test_machine_given_back,
    "music_capture": test_music_capture,
    "music_capture_made": test_music_capture_made,
    "awkward_text": test_awkward_text,
    "interrupt_entries": test_interrupt_entries,
    "key_taps": test_key_taps,
    "not_enough_memory": test_not_enough_memory,
    "pc_no_fm_chip": matrix_cell("oplmode=none"),
    "pc_vga_only": matrix_cell("machine=vgaonly"),
    "pc_dos_3_30": matrix_cell("dos=3.30"),
    "stop_at_the_bottom": test_stop_at_the_bottom,
    "run_command_keeps_users_files": test_run_command_keeps_users_files,
    "chip_left_silent": test_chip_left_silent,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in TESTS:
        print(f"usage: e2e_test.py {{{'|'.join(TESTS)}}} BUILD_DIR", file=sys.stderr)
        return 2
    name, build_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    missing = zd.missing_tools(headless=True)
    if missing:
        print(f"SKIPPED: {zd.install_hint(missing)}")
        return SKIP
    try:
        TESTS[name](Run(build_dir, name))
    except (AssertionError, zd.HarnessError, CaptureError) as error:
        print(f"FAILED: {error}")
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
