#!/usr/bin/env python3
"""Counts dropped frames while the real ZAV.COM is browsed with Down and Up held, in DOSBox at the
386-class setting, while the music plays its busiest part.

    tools/measure/zav_browse_frames.py [BUILD_DIR] [--start SECONDS] [--passes N] [--keep DIR]
                                       [--cycles N]

The run is fast-forwarded (emulated results unchanged) until the music has played `--start`
seconds (read from the audio recording's growth; the tune's loop, its busiest part, starts at
20.5 s and lasts 20.5 s), then runs at normal speed while the video capture records every frame
and Down and Up are held in turn, each for a whole pass over the text. Each frame's scroll
position is read from the picture as zav_scroll_frames.py does (video.py). While a key is held the
position moves by velocity / 8 scan lines a frame; a frame that shows the position of the frame
before while the text moves on both sides of it (same direction) is a held frame, one that shows
the new start address with the old preset row scan (a position never set) is a torn frame: both
are frames the viewer dropped. The raw OPL capture of the whole run (scroll-in, browse and
scroll-out) tells how late each music tick started (zav_tick_lateness.py). `--cycles N` runs
DOSBox at fixed N cycles instead of the run command's setting. Needs dosbox, Xvfb, xdotool,
ffmpeg.
"""

import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import screen  # noqa: E402
from dosbox import session as zd  # noqa: E402
from video import HEIGHT, WIDTH, capture_folder, end_and_keep_video, scroll_positions  # noqa: E402
from zav_tick_time import writes_per_tick  # noqa: E402
import zav_tick_lateness as lateness  # noqa: E402

FRAME_HZ = 70.086
TICK_HZ = 50.0
TOP = 800             # the first page
HEAVY_WRITES = 60     # ticks with this many register writes or more are listed (8.7 ms and up)
NEAR_FRAMES = 20      # a dropped frame this close to a heavy tick's time is put down to it
PASS_SECONDS = 4.6    # Down from the first page to the last at full speed, or Up back


def browse_text():
    """As many lines as the viewer reads, each one different, so every position can be told."""
    lines = [f"{i:03d} " + "\xdb\xb1\xb0"[i % 3] * (10 + (i * 7) % 60) + f" {i}"
             for i in range(screen.LINES_READ)]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def audio_seconds(session):
    waves = session.captures_of(".wav")
    return os.path.getsize(waves[0]) / (44100 * 4) if waves else 0.0


def record(build_dir, text, start, passes, keep):
    """Runs the browse; gives the video's path and the music time at which the video began."""
    zav = zd.find_com(build_dir, "ZAV.COM")
    probe = zd.find_com(build_dir, "PROBE.COM")
    autoexec = screen.FONT_LINES + ["PROBE WAIT >WAIT1.TXT"] + zd.exit_code_lines("ZAV")
    files = {"ZAV.COM": zav, "PROBE.COM": probe, "ZAV.NFO": text}
    with zd.Session(autoexec, files, headless=True, sound=True) as session:
        session.wait_for_file("FONTDONE.TXT", 30)
        font = session.read_drive_file("FONT.BIN")
        session.wait_for_file("WAIT1.TXT", 30)
        session.key("F7", "F6")              # OPL capture armed before the music starts; audio
        session.key("space")                 # from the start: the music's clock
        session.wait_for_title("Program: +ZAV", 30)
        session.fast_forward(True)
        try:
            zd.wait_for_emulated_seconds(session, start, 120)
        finally:
            session.fast_forward(False)
        session.key("F8")                    # video: every frame from here on
        video_start = audio_seconds(session)
        for _ in range(passes):
            for key in ("Down", "Up"):
                session.key_down(key)
                time.sleep(PASS_SECONDS)
                session.key_up(key)
        session.key("F8")
        video_end = audio_seconds(session)
        video = end_and_keep_video(session, os.path.join(keep, "browse.avi"))
        captures = session.captures_of(".dro")
        if len(captures) != 1:
            raise zd.HarnessError(f"expected one raw OPL capture, found {captures}")
        shutil.copyfile(captures[0], os.path.join(keep, "browse.dro"))
    return video, font, video_start, video_end


def classify(observed):
    """Frames checked (those with the text moving on both sides), and the held and torn ones as
    (frame, previous, shown, next)."""
    checked, held, torn = 0, [], []
    for k in range(2, len(observed) - 1):
        before2, before, shown, after = observed[k - 2:k + 2]
        if None in (before2, before, shown, after):
            continue
        coming, going = before - before2, after - shown
        if shown == before:
            if coming * going > 0:        # moving the same way before and after
                checked += 1
                held.append((k, before, shown, after))
            continue
        if coming == 0 and going == 0:
            continue
        checked += 1
        # With less than a row between the frames around it, no position set on the way can
        # have the row of the one after and the scan line of the one before.
        if shown != after and shown == after // 16 * 16 + before % 16:
            torn.append((k, before, shown, after))
    return checked, held, torn


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--start", type=float, default=20.0,
                        help="music seconds to pass (fast-forwarded) before the browse")
    parser.add_argument("--passes", type=int, default=2, help="Down-and-Up passes")
    parser.add_argument("--keep", default=None, help="folder for the video and the positions")
    parser.add_argument("--cycles", type=int, default=None, help="DOSBox fixed cycles")
    args = parser.parse_args()
    if args.cycles:
        zd.CYCLES = f"fixed {args.cycles}"
    keep = capture_folder(args.keep, "zav-browse-frames-")
    if keep is None:
        return 2
    build = os.path.abspath(args.build)
    text = os.path.join(keep, "browse.nfo")
    with open(text, "wb") as f:
        f.write(browse_text())
    try:
        video, font, video_start, video_end = record(build, text, args.start, args.passes, keep)
    except zd.HarnessError as error:
        print(f"zav-browse-frames: {error}", file=sys.stderr)
        return 2
    with open(text, "rb") as f:
        lines = [screen.banner_of(zd.find_com(build, "ZAV-UNPACKED.COM")), screen.HELP_TEXT] + \
            screen.file_lines(f.read())
    black = bytes(WIDTH * 3)
    memory = [black] * TOP + [bytes(b for pixel in row for b in pixel)
                              for row in screen.rendered_rows(lines, font)]
    memory += [black] * (TOP + len(lines) * 16 + HEIGHT - len(memory))
    observed = scroll_positions(video, memory)
    checked, held, torn = classify(observed)
    with open(os.path.join(keep, "positions.txt"), "w") as f:
        f.write(" ".join(str(p) for p in observed) + "\n")

    def music_time(frame):
        return video_start + frame / FRAME_HZ

    print(f"cycles: {zd.CYCLES}; video and positions in {keep}")
    print(f"  frames captured: {len(observed)}, music time {video_start:.1f}-{video_end:.1f} s "
          f"(from the audio recording, about 0.1 s)")
    print(f"  frames whose position could not be read: {observed.count(None)}")
    print(f"  frames checked (text moving): {checked}")
    print(f"  held frames (previous position shown again): {len(held)}")
    print(f"  torn frames (new start address, old preset row scan): {len(torn)}")
    with open(os.path.join(keep, "browse.dro"), "rb") as f:
        first, agreed, total = lateness.dro_first_writes(f.read(), build)
    print(f"  raw OPL capture: {total} writes after the cache dump, {agreed} agree with the "
          f"player's log in order")
    print("  tick lateness (1 ms steps): " + lateness.summary(lateness.lateness(first)))
    for kind, frames in (("held", held), ("torn", torn)):
        for k, before, shown, after in frames:
            t = music_time(k)
            print(f"    {kind} frame {k}: {before} {shown} {after}, music {t:.2f} s, "
                  f"near tick {round(t * TICK_HZ)}")

    # The heavy ticks the video spans, each with what the frames around its time showed. The
    # music's time comes from the audio recording's length, which runs some frames off.
    writes = writes_per_tick(build, int(video_end * TICK_HZ) + 1)
    dropped = sorted(k for k, *_ in held + torn)
    print(f"  ticks of {HEAVY_WRITES} writes or more in the video (tick: writes; frames "
          f"within {NEAR_FRAMES} of its time):")
    for tick, count in enumerate(writes, start=1):
        frame = round((tick / TICK_HZ - video_start) * FRAME_HZ)
        if count < HEAVY_WRITES or frame < NEAR_FRAMES or frame + NEAR_FRAMES >= len(observed):
            continue
        near = observed[frame - NEAR_FRAMES:frame + NEAR_FRAMES + 1]
        moving = None not in near and len(set(near)) > NEAR_FRAMES
        drops = [k - frame for k in dropped if abs(k - frame) <= NEAR_FRAMES]
        what = ("dropped at " + ", ".join(f"{d:+d}" for d in drops)) if drops else \
            ("none dropped" if moving else "text not moving throughout")
        print(f"    {tick}: {count}; {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
