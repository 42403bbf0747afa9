#!/usr/bin/env python3
"""Runs the real ZAV.COM with the sample text on a matrix of PCs in DOSBox and prints a table.

    tools/measure/zav_matrix.py [BUILD_DIR] [--cells NAME ...] [--no-video] [--keep DIR]

Every value of each setting runs once, with the others at the run command's PC (machine=svga_s3,
oplmode=opl2, cycles=fixed 3000, DOS as DOSBox reports it): the machine (vgaonly, svga_s3,
svga_et4000, svga_paradise), the FM chip (opl2, dualopl2, opl3, none), the speed (cycles fixed
1500, 3000, 60000, max) and the DOS version `ver set` reports (3.30, 5.00, 6.22). Each cell runs
ZAV.COM once: the scroll-in, the first page at rest, Esc, the scroll-out. Its row tells the exit
code; whether the first page showed pixel for pixel as the VGA's font draws it; whether the raw
OPL capture follows the player's own log from the first key-on (with no FM chip: whether the
program ended at all, nothing waiting on a status port that answers 0xFF); and how many frames of
the scroll-in were dropped (held a frame too long or torn), read from the video capture. Needs
dosbox, Xvfb, xdotool; ffmpeg for the frames (--no-video leaves them out). The cheap cells run as
end-to-end tests (tests/e2e) through run_cell.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from dosbox import screen  # noqa: E402
from dosbox import session as zd  # noqa: E402
from dosbox.captures import CaptureError, align, expected_changes, parse_dro, player_log  # noqa: E402

SAMPLE = os.path.join(SOURCE_DIR, "examples", "zav.nfo")
DEFAULT = {"machine": "svga_s3", "oplmode": "opl2", "cycles": "fixed 3000", "dos": None}
VALUES = {
    "machine": ["vgaonly", "svga_s3", "svga_et4000", "svga_paradise"],
    "oplmode": ["opl2", "dualopl2", "opl3", "none"],
    "cycles": ["fixed 1500", "fixed 3000", "fixed 60000", "max"],
    "dos": ["3.30", "5.00", "6.22"],
}
MUSIC_TICKS = 100  # ticks the capture must follow the log for: two seconds, the scroll-in's time


def cells():
    """The run command's PC, then every other value of each setting on it: {name: settings}."""
    matrix = {"default": dict(DEFAULT)}
    for setting, values in VALUES.items():
        for value in values:
            if value != DEFAULT[setting]:
                name = f"{setting}={value}".replace(" ", "_")
                matrix[name] = dict(DEFAULT, **{setting: value})
    return matrix


def music_ticks(build_dir, data):
    """How many ticks of the player's log the raw OPL capture follows from the first key-on. In
    its OPL3 and dual OPL2 modes DOSBox records bits 4-7 of registers C0-C8, which an OPL2 does
    not have, as its stereo routing; they are left out on both sides."""
    def opl2(register, value):
        return value & 0x0F if 0xC0 <= register <= 0xC8 else value

    captured = [(r, opl2(r, v)) for _, bank, r, v in parse_dro(data) if bank == 0]
    want = [(tick, r, opl2(r, v), opens) for tick, r, v, opens in
            expected_changes(player_log(build_dir, 3000))]
    skip, start, length = align(captured, want)
    if start != 0:
        return 0
    return want[length - 1][0]


def run_cell(build_dir, settings, keep, video=True):
    """Runs ZAV.COM once on the PC of `settings`: a dict of the cell's outcome."""
    zd.MACHINE, zd.OPLMODE, zd.CYCLES = settings["machine"], settings["oplmode"], \
        settings["cycles"]
    version = ["ver set " + settings["dos"].replace(".", " ")] if settings["dos"] else []
    zav = zd.find_com(build_dir, "ZAV.COM")
    probe = zd.find_com(build_dir, "PROBE.COM")
    image = zd.find_com(build_dir, "ZAV-UNPACKED.COM")
    with open(SAMPLE, "rb") as f:
        lines = [screen.banner_of(image), screen.HELP_TEXT] + screen.file_lines(f.read())
    autoexec = version + screen.FONT_LINES + ["PROBE WAIT >WAIT1.TXT"] + \
        zd.exit_code_lines("ZAV >OUT.TXT")
    files = {"ZAV.COM": zav, "PROBE.COM": probe, "ZAV.NFO": SAMPLE}
    outcome = {"exit code": None, "screen": "no", "music": "no", "ended": "no", "dropped": "-"}
    with zd.Session(autoexec, files, headless=True, sound=True) as session:
        session.wait_for_file("FONTDONE.TXT", 30)
        font = session.read_drive_file("FONT.BIN")
        session.wait_for_file("WAIT1.TXT", 30)
        before = session.screenshot() if video else None
        session.key("F7")                 # the raw OPL capture, armed before the music starts
        if video:
            session.key("F8")             # video: every frame of the scroll-in
        session.key("space")
        session.wait_for_title("Program: +ZAV", 30)
        try:
            screen.wait_for_page(session, screen.rendered_rows(lines[:25], font),
                                 os.path.join(keep, "first-page.png"))
            outcome["screen"] = "yes"
        except AssertionError:
            pass
        if video:
            session.key("F8")
        session.key("Escape")
        try:
            session.wait_exit(60)
            outcome["ended"] = "yes"
        except zd.HarnessError:
            return outcome                # hung: DOSBox is stopped as the session closes
        outcome["exit code"] = session.exit_code()
        if session.read_drive_file("OUT.TXT") != b"":
            outcome["screen"] += " (but text on standard output)"
        captures = session.captures_of(".dro")
        if captures:
            with open(captures[0], "rb") as f:
                ticks = music_ticks(build_dir, f.read())
            outcome["music"] = f"yes ({ticks} ticks)" if ticks >= MUSIC_TICKS else \
                f"no ({ticks} ticks)"
        else:
            outcome["music"] = "no capture"
        videos = session.captures_of(".avi")
        if video and videos:
            outcome["dropped"] = dropped_frames(build_dir, videos[0], before, lines, font)
    return outcome


def dropped_frames(build_dir, video, before, lines, font):
    """Frames of the scroll-in held a frame too long or torn, as zav_scroll_frames.py counts."""
    import zav_scroll_frames as frames
    from video import scroll_positions
    try:
        observed = scroll_positions(video, frames.memory_rows(before, lines, font))
        result = frames.compare(observed, frames.expected_positions(build_dir, SAMPLE))
    except (StopIteration, CaptureError) as error:
        return f"unreadable ({error})"
    return str(result["frames held a frame too long"] + result["torn frames (a position never set)"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--cells", nargs="*", default=None, help="names of cells to run")
    parser.add_argument("--no-video", action="store_true", help="leave the frames out")
    parser.add_argument("--keep", default=None, help="folder for each cell's first page")
    args = parser.parse_args()
    matrix = cells()
    chosen = args.cells or list(matrix)
    unknown = [name for name in chosen if name not in matrix]
    if unknown:
        parser.error(f"unknown cell {unknown[0]}; the cells: {' '.join(matrix)}")
    missing = zd.missing_tools(headless=True)
    if missing:
        print(zd.install_hint(missing), file=sys.stderr)
        return 2
    keep = args.keep or os.path.join(os.path.abspath(args.build), "matrix")
    build = os.path.abspath(args.build)
    columns = ["machine", "oplmode", "cycles", "dos", "exit code", "screen", "music", "ended",
               "dropped"]
    print("| cell | " + " | ".join(columns) + " |")
    print("|" + "---|" * (len(columns) + 1))
    failed = False
    for name in chosen:
        settings = matrix[name]
        folder = os.path.join(keep, name)
        os.makedirs(folder, exist_ok=True)
        try:
            outcome = run_cell(build, settings, folder, video=not args.no_video)
        except zd.HarnessError as error:
            outcome = {"exit code": f"harness: {error}"}
        row = dict(settings, dos=settings["dos"] or "(5.00)", **outcome)
        print(f"| {name} | " + " | ".join(str(row.get(c, "-")) for c in columns) + " |",
              flush=True)
        failed |= row.get("exit code") != 0 or row.get("screen") != "yes"
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
