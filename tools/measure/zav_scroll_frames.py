#!/usr/bin/env python3
"""Measures the scroll-in of the real ZAV.COM frame by frame, in DOSBox at the 386-class setting
with the music playing.

    tools/measure/zav_scroll_frames.py [BUILD_DIR] [--text FILE] [--keep DIR] [--cycles N]

DOSBox's video capture holds every emulated frame. Each frame is decoded with ffmpeg and matched
against a picture of the whole of text video memory (the DOS page as photographed before the run,
the blank rows, the text drawn with the VGA's own font), which gives the scroll position that
frame shows. That sequence is compared with the one the simulated PC gives for the same run
(zav-sim --log-scroll): a frame that repeats a position where the program should have moved on is
a dropped frame. `--cycles N` runs DOSBox at fixed N cycles instead of the run command's
setting. Needs dosbox, Xvfb, xdotool, ffmpeg.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import screen  # noqa: E402
from dosbox import session as zd  # noqa: E402
from video import WIDTH, capture_folder, end_and_keep_video, scroll_positions  # noqa: E402


def fill_text():
    """A DOS page with a different picture on every row, so every position can be told apart."""
    lines = []
    for i in range(30):
        lines.append(f"{i:02d} " + "\xdb\xb1\xb0"[i % 3] * (20 + 2 * i) + f" row {i}")
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def expected_positions(build_dir, text):
    """The scroll positions of the scroll-in on the simulated PC, one per frame, up to 800."""
    folder = tempfile.mkdtemp(prefix="zav-scroll-")
    try:
        shutil.copyfile(text, os.path.join(folder, "zav.nfo"))
        keys = os.path.join(folder, "keys.txt")
        log = os.path.join(folder, "scroll.txt")
        with open(keys, "w") as f:
            f.write("6000 down esc\n6100 up esc\n")
        subprocess.run([os.path.join(build_dir, "zav-sim"), "--dir", folder, "--keys", keys,
                        "--log-scroll", log, "--max-seconds", "30"], check=True,
                       stdout=subprocess.DEVNULL)
        positions = []
        with open(log) as f:
            for line in f:
                _, _, start, preset = (int(x) for x in line.split())
                positions.append(start // 80 * 16 + preset)
                if positions[-1] == 800:
                    break
        return positions
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def memory_rows(before, text_lines, font):
    """Row keys of scan lines 0 to 2799 of text video memory as the display would show them."""
    black = bytes(WIDTH * 3)
    rows = [bytes(b for pixel in row for b in pixel) for row in screen.standard_rows(before)]
    rows += [black] * 400
    for row in screen.rendered_rows(text_lines, font):
        rows.append(bytes(b for pixel in row for b in pixel))
    rows += [black] * (2800 - len(rows))
    return rows


def measure(build_dir, text, keep):
    zav = zd.find_com(build_dir, "ZAV.COM")
    probe = zd.find_com(build_dir, "PROBE.COM")
    image = zd.find_com(build_dir, "ZAV-UNPACKED.COM")
    with open(text, "rb") as f:
        lines = [screen.banner_of(image), screen.HELP_TEXT] + screen.file_lines(f.read())
    autoexec = screen.FONT_LINES + ["type FILL.TXT", "PROBE WAIT >WAIT1.TXT"] + \
        zd.exit_code_lines("ZAV")
    files = {"ZAV.COM": zav, "PROBE.COM": probe, "ZAV.NFO": text, "FILL.TXT": fill_text()}
    with zd.Session(autoexec, files, headless=True, sound=True) as session:
        session.wait_for_file("FONTDONE.TXT", 30)
        font = session.read_drive_file("FONT.BIN")
        session.wait_for_file("WAIT1.TXT", 30)
        before = session.screenshot()
        session.key("F8")            # video capture: every frame from here on
        session.key("space")
        session.wait_for_title("Program: +ZAV", 30)
        screen.wait_for_page(session, screen.rendered_rows(lines[:25], font),
                             os.path.join(keep, "first-page.png"))
        session.key("F8")
        video = end_and_keep_video(session, os.path.join(keep, "scroll-in.avi"))

    observed = scroll_positions(video, memory_rows(before, lines, font))
    return observed, expected_positions(build_dir, text)


def compare(observed, expected):
    """The real frames from the first move off position 0 to the arrival at 800, against the
    simulated ones (which rise strictly over that stretch): the counts of a report."""
    first = next(i for i, p in enumerate(observed) if p not in (0, None))
    last = next(i for i in range(first, len(observed)) if observed[i] == 800)
    real = observed[first:last + 1]
    sim = [p for p in expected if p != 0]
    set_positions = set(sim)
    known = [(i, p) for i, p in enumerate(real) if p is not None]
    # A frame that shows the position of the frame before it came a frame late (a dropped frame,
    # or a preset row scan written after the frame began); one that shows a position the program
    # never set is a torn frame (new start address, old preset row scan).
    held = [real[i - 1:i + 1] for (i, p), (j, q) in zip(known[1:], known) if i == j + 1 and p == q]
    torn = [p for _, p in known if p not in set_positions]
    return {
        "frames captured": len(observed),
        "scroll-in frames (real, simulated)": (len(real), len(sim)),
        "frames whose position could not be read (all black)": len(real) - len(known),
        "frames held a frame too long": len(held),
        "torn frames (a position never set)": len(torn),
        "positions of those": [h[0] for h in held] + torn,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--text", default=os.path.join(SOURCE_DIR, "examples", "zav.nfo"))
    parser.add_argument("--keep", default=None, help="folder for the video and a screenshot")
    parser.add_argument("--cycles", type=int, default=None, help="DOSBox fixed cycles")
    args = parser.parse_args()
    if args.cycles:
        zd.CYCLES = f"fixed {args.cycles}"

    keep = capture_folder(args.keep, "zav-scroll-frames-")
    if keep is None:
        return 2
    build = os.path.abspath(args.build)
    observed, expected = measure(build, os.path.abspath(args.text), keep)
    result = compare(observed, expected)
    print(f"cycles: {zd.CYCLES}; video and picture in {keep}")
    for key, value in result.items():
        print(f"  {key}: {value}")
    with open(os.path.join(keep, "positions.txt"), "w") as f:
        f.write(" ".join(str(p) for p in observed) + "\n")
    return 0 if not result["positions of those"] else 1


if __name__ == "__main__":
    sys.exit(main())
