"""What ZAV.COM's screen must show, worked out from outside: the viewer's line rule and colour
rule applied to a text, drawn with the VGA's own font (which PROBE FONT reads out), and a wait for
a screenshot that shows a given page exactly.
"""

import time

# The batch lines that have the probe write the VGA's 8x16 font to FONT.BIN, then FONTDONE.TXT.
FONT_LINES = ["PROBE FONT >FONT.BIN", "echo done>FONTDONE.TXT"]

BANNER_PREFIX = b"      \xfa"
HELP_TEXT = b" Browse the text with the cursor keys, PgUp & PgDn. Press ESC or RETURN to exit"
LINES_READ = 123
WIDTH = 80
COLOURS = {0: (0, 0, 0), 3: (0, 170, 170), 8: (85, 85, 85), 14: (255, 255, 85)}
BLACK = COLOURS[0]


def file_lines(data):
    """The 123 entries the viewer makes of a file: a carriage return (and a line feed right after
    it) ends a line, 0x1A ends the text, lines are cut to 80 characters."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    lines = []
    position = 0
    for _ in range(LINES_READ):
        cr = data.find(b"\r", position)
        if cr < 0:
            lines.append(data[position:position + WIDTH])
            position = len(data)
            continue
        lines.append(data[position:cr][:WIDTH])
        position = cr + 1
        if data[position:position + 1] == b"\n":
            position += 1
    return lines


def colour_of(line):
    """The attribute of a line: chosen at its first non-blank character."""
    for position, character in enumerate(line, start=1):
        if character != 0x20:
            if position == 2:
                return 8
            # A line without a 28th character takes the plain colour, as the viewer does.
            return 14 if len(line) >= 28 and line[27] == 0xFA else 3
    return 0


def rendered_rows(lines, font):
    """The 400 scan lines of 640 pixels that show `lines` (25 text rows) with the VGA font."""
    picture = []
    for line in lines:
        attribute = colour_of(line)
        colour = COLOURS[attribute]
        # Leading blanks take attribute 0 (black); everything from the first non-blank on, and
        # the blanks that fill the row, take the line's colour. Blanks show no pixels either way.
        cells = list(line) + [0x20] * (WIDTH - len(line))
        for scan in range(16):
            row = []
            for character in cells:
                bits = font[character * 16 + scan]
                for bit in range(8):
                    row.append(colour if bits & (0x80 >> bit) else BLACK)
            picture.append(row)
    return picture


def banner_of(com):
    """The banner line as the program carries it: six blanks, 0xFA, ..., 0xFA, 74 characters.
    `com` is the unpacked image (ZAV-UNPACKED.COM): ZAV.COM holds it packed."""
    with open(com, "rb") as f:
        image = f.read()
    at = image.find(BANNER_PREFIX)
    banner = image[at:at + 74] if at >= 0 else b""
    if len(banner) != 74 or banner[73] != 0xFA:
        raise AssertionError("no banner of the stated layout found in ZAV.COM")
    return banner


def standard_rows(image):
    """The picture's rows as 640 pixels of 8-dot character cells in the colours of COLOURS. A VGA
    without a card of its own (machine=vgaonly) draws 720: cells of 9 dots, whose ninth column the
    hardware fills (blank, or for the line-drawing characters a copy of the eighth), which is left
    out; and its colours come a few steps off (0, 170, 173 for 0, 170, 170), which are taken as
    the nearest of COLOURS."""
    if image.width == 640:
        return image.rows

    def standard(pixel):
        for colour in COLOURS.values():
            if all(abs(a - b) <= 4 for a, b in zip(pixel, colour)):
                return colour
        return pixel

    return [[standard(pixel) for x, pixel in enumerate(row) if x % 9 != 8] for row in image.rows]


def page_mismatches(image, expected):
    """The text cells (row, column) whose pixels differ from the expected picture."""
    if image.width not in (640, 720) or image.height != 400:
        return [("size", image.width, image.height)]
    rows = standard_rows(image)
    cells = set()
    for y in range(400):
        got, want = rows[y], expected[y]
        if got != want:
            for x in range(640):
                if got[x] != want[x]:
                    cells.add((y // 16, x // 8))
    return sorted(cells)


def wait_for_page(session, expected, keep, timeout=30):
    """Screenshots until one shows `expected` exactly (the scroll-in has come to rest on the
    first page); fails with the cells that differ in the last one."""
    deadline = time.monotonic() + timeout
    while True:
        image = session.screenshot(copy_to=keep)
        mismatches = page_mismatches(image, expected)
        if not mismatches:
            return image
        if time.monotonic() > deadline:
            raise AssertionError(f"the first page never showed as expected; cells that differ "
                                 f"(row, column): {mismatches[:20]} (see {keep})")
