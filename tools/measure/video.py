"""The one video decoder of the measurements: DOSBox's video capture of ZAV.COM, frame by frame,
read as scroll positions by matching each frame against a picture of text video memory.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosbox import session as zd  # noqa: E402

WIDTH, HEIGHT = 640, 400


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


def end_and_keep_video(session, path):
    """Ends ZAV.COM with Esc, waits for DOSBox to close and copies its video capture to `path`."""
    session.key("Escape")
    session.wait_exit(60)
    videos = session.captures_of(".avi")
    if not videos:
        raise zd.HarnessError("no video capture")
    shutil.copyfile(videos[0], path)
    return path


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


def frame_size(video):
    """Width and height of the video's frames."""
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", video],
                            capture_output=True, text=True, check=True)
    width, height = result.stdout.strip().split(",")[:2]
    return int(width), int(height)


# A VGA without a card of its own (machine=vgaonly) draws 9-dot character cells, 720 pixels a
# line, in colours a few steps off those of the others (0, 170, 173 for 0, 170, 170). Its frames
# are read with the ninth column of each cell left out and every colour component cut to its top
# five bits, which makes the two agree; the picture of memory is cut the same way.
NINE_DOT_WIDTH = 720
TOP_FIVE_BITS = bytes(value & 0xF8 for value in range(256))


def eight_dot(row):
    return b"".join(row[cell * 27:cell * 27 + 24] for cell in range(80)).translate(TOP_FIVE_BITS)


def scroll_positions(video, memory):
    """The scroll position of every frame of `video` (None where it cannot be read), given the
    scan lines of text video memory as rows of RGB bytes, 640 pixels each. Frames are decoded one
    at a time, each as captured (-vsync 0: none repeated or dropped)."""
    width, height = frame_size(video)
    nine_dot = width == NINE_DOT_WIDTH
    if nine_dot:
        memory = [row.translate(TOP_FIVE_BITS) for row in memory]
    where = {}
    for m, row in enumerate(memory):
        where.setdefault(row, []).append(m)
    frame_bytes = width * height * 3
    decoder = subprocess.Popen(["ffmpeg", "-loglevel", "error", "-i", video, "-vsync", "0",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                               stdout=subprocess.PIPE)
    observed = []
    while True:
        chunk = decoder.stdout.read(frame_bytes)
        if len(chunk) < frame_bytes:
            break
        rows = [chunk[y * width * 3:(y + 1) * width * 3] for y in range(HEIGHT)]
        if nine_dot:
            rows = [eight_dot(row) for row in rows]
        observed.append(frame_position(rows, memory, where))
    decoder.wait()
    return observed
