"""How a text reaches ZAV.COM as ZAV.NFO, and what of it the program will not show.

ZAV ends a line only at a carriage return (a line feed right after it belongs to that line end),
stops at 0x1A, reads the first 123 lines and keeps 80 characters of each. A text saved on Linux
or macOS ends its lines with a bare line feed and would show as one long line with the line
feeds as glyphs, so such a text (line feeds, no carriage return anywhere) is handed over with
CR LF line ends. Any other text goes over byte for byte. The page does the same
(web/text_handover.mjs); both are tested against tests/web/text_handover_cases.json.
"""

LINES_SHOWN = 123
LINE_WIDTH = 80


def hand_over(data):
    """The bytes to hand over and how many bare line feeds became CR LF."""
    if b"\r" in data or b"\n" not in data:
        return data, 0
    return data.replace(b"\n", b"\r\n"), data.count(b"\n")


def unshown(data):
    """(lines, lines after the 123rd, characters past the 80th in the lines shown, lines cut)
    by the program's line rule."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    lines = cut_characters = cut_lines = 0
    position = 0
    while position < len(data):
        cr = data.find(b"\r", position)
        stop = len(data) if cr < 0 else cr
        lines += 1
        if lines <= LINES_SHOWN and stop - position > LINE_WIDTH:
            cut_characters += stop - position - LINE_WIDTH
            cut_lines += 1
        if cr < 0:
            break
        position = cr + 1 + (data[cr + 1:cr + 2] == b"\n")
    return lines, max(0, lines - LINES_SHOWN), cut_characters, cut_lines


def _plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


def notes(converted, counts):
    """The sentences that tell the user about a text handed over (none for a text shown
    whole); the page says the same."""
    _, hidden_lines, cut_characters, cut_lines = counts
    said = []
    if converted:
        said.append(f"Its {_plural(converted, 'line end')} (LF only, as saved on Linux or macOS) "
                    f"{'was' if converted == 1 else 'were'} turned into CR LF, which ZAV needs.")
    parts = []
    if hidden_lines:
        parts.append(f"{_plural(hidden_lines, 'line')} after the {LINES_SHOWN}rd")
    if cut_characters:
        parts.append(f"{_plural(cut_characters, 'character')} past the {LINE_WIDTH}th in "
                     f"{_plural(cut_lines, 'line')}")
    if parts:
        said.append(f"ZAV shows the first {LINES_SHOWN} lines of {LINE_WIDTH} characters: "
                    f"{' and '.join(parts)} will not be shown.")
    return said
