#!/usr/bin/env python3
"""The run command: ZAV.COM in DOSBox on a text file, and a lister of raw OPL captures.

    tools/dosbox/zav_dosbox.py run [TEXT] [--build DIR] [--out DIR]
    tools/dosbox/zav_dosbox.py dro FILE

With a display the DOSBox window opens and the program is yours to browse; without one the same
runs under Xvfb with a short scripted browse, and screenshots, the audio, the raw OPL capture and
a video of the whole run with its music (MP4) are kept in --out, beside what the folder holds: only the files of an earlier recording of its
own are replaced (recording_folder.py). Exits with the program's exit code (2 when the harness
itself failed or the folder holds a file of the user's under a name the recording needs).
tools/dosbox/run-dosbox.sh builds ZAV.COM first and then runs this.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox.captures import CaptureError, parse_dro  # noqa: E402
from dosbox.session import HarnessError, Session, exit_code_lines, find_com  # noqa: E402
from dosbox import text_handover  # noqa: E402
from dosbox.recording_folder import FolderInUse, RecordingFolder  # noqa: E402

# What a headless run records: the keys of the scripted browse (held for seconds) and the files.
BROWSE = (("Down", 2, "down"), ("Next", 1, "pgdn"), ("Prior", 1, "pgup"))
SCREENSHOTS = ["01-after-scroll-in.png"] + [f"{number:02d}-after-{what}-held.png"
                                            for number, (_, _, what) in enumerate(BROWSE, 2)]
CAPTURES = ((".wav", "zav.wav"), (".dro", "zav.dro"))
CONFIG = "zav-dosbox.conf"
VIDEO = "zav.mp4"
HEADLESS_FILES = SCREENSHOTS + [name for _, name in CAPTURES] + [CONFIG, VIDEO]


def encode_video(capture, mp4):
    """DOSBox's video capture (ZMBV video and PCM audio, every emulated frame at 70.086 a
    second) as an MP4 that players and sites take: H.264 and AAC, every frame kept as it was."""
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-i", capture, "-fps_mode", "passthrough",
         "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", mp4],
        capture_output=True, text=True)
    if result.returncode != 0:
        raise HarnessError(f"ffmpeg could not encode the video: {result.stderr.strip()}")
    return mp4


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


def browse_script(session, folder, report):
    """The short scripted browse of a headless run: scroll-in, Down held, PgDn, PgUp, Esc, with a
    screenshot after each step has come to rest."""
    session.wait_for_title("Program: +ZAV", 30)
    session.key("F6", "F7", "F8")                 # audio, raw OPL and video from the start
    report("ZAV.COM started; recording audio, raw OPL and video")
    names = iter(SCREENSHOTS)

    def picture():
        name = next(names)
        taken = os.path.join(session.workdir, name)
        session.screenshot(copy_to=taken)
        folder.put(name, taken)
        report(f"screenshot {name}")

    wait_until_still(session, banner_on_top=True)
    picture()
    # A person holding each key for a while: the viewer gathers speed while a key is held.
    for key, seconds, _ in BROWSE:
        session.key_down(key)
        time.sleep(seconds)
        session.key_up(key)
        wait_until_still(session)
        picture()
    session.key("Escape")
    report("Esc sent: scrolling out")


def run(args):
    build_dir = os.path.abspath(args.build)
    com = find_com(build_dir, "ZAV.COM")
    text = os.path.abspath(args.text)
    if not os.path.isfile(text):
        raise HarnessError(f"{args.text}: no such text file")
    with open(text, "rb") as f:
        done = text_handover.hand_over(f.read())
    handed = done.bytes
    for note in text_handover.notes(done, text_handover.unshown(handed)):
        print(f"{args.text}: {note}", flush=True)
    headless = not os.environ.get("DISPLAY")
    autoexec = exit_code_lines("ZAV")
    folder = RecordingFolder(args.out or "zav-recording")
    if headless:
        if shutil.which("ffmpeg") is None:
            raise HarnessError("ffmpeg missing, which makes the video. Install with: "
                               "sudo apt-get install -y ffmpeg")
        folder.begin(HEADLESS_FILES)

    def report(message):
        print(f"[{time.monotonic() - session.started:6.1f} s] {message}", flush=True)

    with Session(autoexec, {"ZAV.COM": com, "ZAV.NFO": handed}, headless=headless) as session:
        if headless:
            print(f"No DISPLAY: running DOSBox under Xvfb ({session.display}) with a scripted "
                  f"browse; recording into {folder.path}", flush=True)
            browse_script(session, folder, report)
            seconds = session.wait_exit(60)
        else:
            print("DOSBox window open: browse with the cursor keys, PgUp and PgDn; Esc or Enter "
                  "ends. F5 screenshot, F6 audio on/off, F7 raw OPL on/off, F8 video on/off "
                  f"(kept in {folder.path}).", flush=True)
            seconds = session.wait_exit(None)
        code = session.exit_code()
        if headless:
            for extension, name in CAPTURES:
                for path in session.captures_of(extension)[:1]:
                    folder.put(name, path)
            folder.put(CONFIG, session.config)
            for path in session.captures_of(".avi")[:1]:
                started = time.monotonic()
                folder.put(VIDEO, encode_video(path, os.path.join(session.workdir, VIDEO)))
                print(f"{VIDEO}: encoded in {time.monotonic() - started:.1f} s", flush=True)
        else:  # what the user captured with the harness keys, under DOSBox's names where free
            kept = {}
            for capture in sorted(os.listdir(session.captures)):
                kept[folder.free_name(capture, kept)] = os.path.join(session.captures, capture)
            if kept:
                folder.begin(kept)
            for name, path in kept.items():
                folder.put(name, path)
        if code is None:
            print(f"DOSBox closed after {seconds:.1f} s, before ZAV.COM had ended.")
            return 2
        print(f"ZAV.COM ended with exit code {code} after {seconds:.1f} s (DOSBox session).")
        if folder.files():
            print(f"Recording in {folder.path}:")
            for name in folder.files():
                size = os.path.getsize(os.path.join(folder.path, name))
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
    run_parser.add_argument("--out", help="the folder a headless run puts its recording in, "
                                          "beside what is there (default ./zav-recording)")
    dro_parser = sub.add_parser("dro", help="print the register writes of a raw OPL capture")
    dro_parser.add_argument("file")
    args = parser.parse_args()
    try:
        if args.command == "run":
            return run(args)
        with open(args.file, "rb") as f:
            for _, bank, register, value in parse_dro(f.read()):
                print(f"{bank} {register:02X} {value:02X}")
        return 0
    except (HarnessError, CaptureError, FolderInUse, OSError) as error:
        print(f"zav-dosbox: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
