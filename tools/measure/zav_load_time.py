#!/usr/bin/env python3
"""Times how long ZAV.COM takes from its start to the first frame of its scroll-in, in DOSBox at
the run command's 386-class setting, for the sample text and for a text of one long line.

    tools/measure/zav_load_time.py [BUILD_DIR] [--text FILE ...] [--keep DIR]

The batch file echoes a line and starts ZAV.COM at once. DOSBox's video capture holds every
emulated frame (70.086 a second), so the frames from the one that first shows the echoed line to
the one where the scroll-in begins are the emulated time of loading ZAV.COM, unpacking it,
reading the text (LoadText) and setting up the music. With no --text, the sample and a text of
one line of 1 MB (no line end at all). Needs dosbox, Xvfb, xdotool and ffmpeg.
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
from dosbox import session as zd  # noqa: E402
from video import capture_folder, frame_size  # noqa: E402

FRAMES_PER_SECOND = 70.086
ONE_LINE_BYTES = 1 << 20


def changed_cells(before, after, width):
    """The 8x16 character cells in which two frames differ (the blinking cursor is one)."""
    cells = set()
    row_bytes = width * 3
    for y in range(len(before) // row_bytes):
        a = before[y * row_bytes:(y + 1) * row_bytes]
        b = after[y * row_bytes:(y + 1) * row_bytes]
        if a != b:
            cells.update((y // 16, x // 24) for x in range(0, row_bytes, 3)
                         if a[x:x + 3] != b[x:x + 3])
    return cells


SETTLING_FRAMES = 5  # the echoed line may take a frame or two to be drawn whole


def load_frames(video):
    """Frames from the first change of the screen (the echoed line) to the next change of more
    than the cursor once the line stands (the scroll-in), or None."""
    width, height = frame_size(video)
    frame_bytes = width * height * 3
    decoder = subprocess.Popen(["ffmpeg", "-loglevel", "error", "-i", video, "-vsync", "0",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                               stdout=subprocess.PIPE)
    try:
        shown = decoder.stdout.read(frame_bytes)
        echoed = None
        index = 0
        while True:
            frame = decoder.stdout.read(frame_bytes)
            if len(frame) < frame_bytes:
                return None
            index += 1
            if echoed is not None and index <= echoed + SETTLING_FRAMES:
                shown = frame
            elif len(changed_cells(shown, frame, width)) > 1:
                if echoed is not None:
                    return index - echoed
                echoed = index
    finally:
        decoder.kill()
        decoder.wait()


def time_text(build_dir, text, keep, name):
    files = {"ZAV.COM": zd.find_com(build_dir, "ZAV.COM"),
             "PROBE.COM": zd.find_com(build_dir, "PROBE.COM"), "ZAV.NFO": text}
    autoexec = ["PROBE WAIT >WAIT.TXT", "echo Starting ZAV.COM", "ZAV"]
    with zd.Session(autoexec, files, headless=True, sound=False) as session:
        session.wait_for_file("WAIT.TXT", 30)
        before = session.screenshot()
        session.key("F8")                     # the video from here
        session.key("space")
        session.wait_for_title("Program: +ZAV", 30)
        deadline = time.monotonic() + 120
        while session.screenshot().rows[:48] == before.rows[:48]:
            if time.monotonic() > deadline:
                raise zd.HarnessError("the scroll-in did not begin within 120 s")
        session.key("F8")
        session.key("Escape")
        session.wait_exit(60)
        videos = session.captures_of(".avi")
        if not videos:
            raise zd.HarnessError("no video capture")
        video = os.path.join(keep, f"{name}.avi")
        shutil.copyfile(videos[0], video)
    frames = load_frames(video)
    if frames is None:
        raise zd.HarnessError(f"{video}: no echoed line followed by a scroll-in")
    return frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--text", action="append", help="a text to time (may be repeated)")
    parser.add_argument("--keep", help="a folder for the texts and video captures")
    args = parser.parse_args()
    keep = capture_folder(args.keep, "zav-load-time-")
    if keep is None:
        return 2
    texts = args.text
    if not texts:
        one_line = os.path.join(keep, "one-line-1mb.nfo")
        with open(one_line, "wb") as f:
            f.write(b"x" * ONE_LINE_BYTES)
        texts = [os.path.join(SOURCE_DIR, "examples", "zav.nfo"), one_line]
    print(f"DOSBox cycles={zd.CYCLES}; from the batch file's echo to the first frame of the "
          f"scroll-in (video frames at {FRAMES_PER_SECOND}/s; captures in {keep})")
    try:
        for number, text in enumerate(texts):
            frames = time_text(os.path.abspath(args.build), text, keep, f"load-{number}")
            print(f"  {os.path.basename(text):24} {os.path.getsize(text):9} bytes: "
                  f"{frames:4} frames, {frames / FRAMES_PER_SECOND:6.2f} s")
    except zd.HarnessError as error:
        print(f"zav-load-time: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
