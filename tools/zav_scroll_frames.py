#!/usr/bin/env python3
"""Measures the scroll-in of the real ZAV.COM frame by frame, in DOSBox at the 386-class setting
with the music playing.

    tools/zav_scroll_frames.py [BUILD_DIR] [--text FILE] [--keep DIR]

DOSBox's video capture holds every emulated frame. Each frame is decoded with ffmpeg and matched
against a picture of the whole of text video memory (the DOS page as photographed before the run,
the blank rows, the text drawn with the VGA's own font), which gives the scroll position that
frame shows. That sequence is compared with the one the simulated PC gives for the same run
(zav-sim --log-scroll): a frame that repeats a position where the program should have moved on is
a dropped frame. Needs dosbox, Xvfb, xdotool, ffmpeg.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import zav_dosbox as zd  # noqa: E402
import e2e_test as e2e  # noqa: E402

WIDTH, HEIGHT = 640, 400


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
    rows = [bytes(b for pixel in row for b in pixel) for row in before.rows]
    rows += [black] * 400
    for row in e2e.rendered_rows(text_lines, font):
        rows.append(bytes(b for pixel in row for b in pixel))
    rows += [black] * (2800 - len(rows))
    return rows


def frame_position(frame_rows, memory, where):
    """The scroll position a frame shows: anchored on rows that occur rarely in memory, scored
    on all 400 (the blinking cursor may differ in two scan lines)."""
    candidates = set()
    for y, row in enumerate(frame_rows):
        places = where.get(row, ())
        if 0 < len(places) <= 4:
            candidates.update(m - y for m in places if m - y >= 0)
        if len(candidates) > 8:
            break
    best, best_score = None, -1
    for p in candidates:
        score = sum(1 for y in range(HEIGHT) if p + y < len(memory) and
                    memory[p + y] == frame_rows[y])
        if score > best_score:
            best, best_score = p, score
    return best if best_score >= HEIGHT - 2 else None


def measure(build_dir, text, keep):
    zav = zd.find_com(build_dir, "ZAV.COM")
    probe = zd.find_com(build_dir, "PROBE.COM")
    with open(text, "rb") as f:
        lines = [e2e.banner_of(zav), e2e.HELP_TEXT] + e2e.file_lines(f.read())
    autoexec = e2e.FONT_LINES + ["type FILL.TXT", "PROBE WAIT >WAIT1.TXT"] + \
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
        e2e.wait_for_page(session, e2e.rendered_rows(lines[:25], font),
                          os.path.join(keep, "first-page.png"))
        session.key("F8")
        session.key("Escape")
        session.wait_exit(60)
        videos = session.captures_of(".avi")
        if not videos:
            raise zd.HarnessError("no video capture")
        video = os.path.join(keep, "scroll-in.avi")
        shutil.copyfile(videos[0], video)

    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", video, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    frame_bytes = WIDTH * HEIGHT * 3
    frames = len(raw) // frame_bytes
    memory = memory_rows(before, lines, font)
    where = {}
    for m, row in enumerate(memory):
        where.setdefault(row, []).append(m)
    observed = []
    for k in range(frames):
        chunk = raw[k * frame_bytes:(k + 1) * frame_bytes]
        rows = [chunk[y * WIDTH * 3:(y + 1) * WIDTH * 3] for y in range(HEIGHT)]
        observed.append(frame_position(rows, memory, where))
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


def capture_folder(keep, prefix):
    """The folder for a video capture (made when not given), or None with a hint printed when
    a tool the capture needs is missing."""
    missing = zd.missing_tools(headless=True)
    if shutil.which("ffmpeg") is None:
        missing.append(("ffmpeg", "ffmpeg"))
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return None
    keep = keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(keep, exist_ok=True)
    return keep


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--text", default=os.path.join(SOURCE_DIR, "examples", "zav.nfo"))
    parser.add_argument("--keep", default=None, help="folder for the video and a screenshot")
    args = parser.parse_args()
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
