"""How a text reaches ZAV.COM as ZAV.NFO, and what of it the program will not show.

ZAV shows each byte as the VGA's code page 437 glyph, ends a line only at a carriage return (a
line feed right after it belongs to that line end), stops at 0x1A, reads the first 123 lines and
keeps 80 characters of each. What today's editors save would look broken, so a text is handed
over as DOS would show it:
- a text that is valid UTF-8 and holds characters beyond ASCII goes over in code page 437: each
  character the code page has becomes its byte, any other "?" (a leading byte order mark is left
  out); a text that is not valid UTF-8 keeps its bytes, as classic code page 437 art needs;
- a text with bare line feeds and no carriage return anywhere (saved on Linux or macOS) gets
  CR LF line ends;
- tabs are expanded with spaces to the next multiple of 8 columns, as DOS's TYPE shows them.
A file that does not look like a text (control bytes other than tab, CR, LF, FF, ESC and 0x1A, or
0x1A early in a long file) goes over as it is. The page does the same (web/text_handover.mjs);
both are tested against tests/web/text_handover_cases.json.

    python3 text_handover.py FILE

writes FILE handed over to standard output and the notes to standard error, one a line:
zav-make's --text hands a text over through it, so that the host tools have one copy of the rule.
"""

import collections
import sys

LINES_SHOWN = 123
LINE_WIDTH = 80
TAB_WIDTH = 8
END_OF_TEXT = 0x1A
TEXT_CONTROLS = b"\t\n\x0c\r\x1a\x1b"
# More than this after the first 0x1A is not a closing record (such as an artist's signature) but
# the bulk of a file ZAV would never show.
LONGEST_AFTER_END_OF_TEXT = 1024
BYTE_ORDER_MARK = "\ufeff"
UNKNOWN = ord("?")

# The glyphs of code page 437 as Unicode, by byte: those of the control codes as they are drawn,
# except the ones ZAV takes as a tab, a line end or the end of the text, which no character may
# become.
_GLYPHS = dict(zip("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
                   "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
                   "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc", range(1, 0x20)))
for _control in (0x09, 0x0A, 0x0D, END_OF_TEXT):
    del _GLYPHS[next(c for c, b in _GLYPHS.items() if b == _control)]
_GLYPHS["\u2302"] = 0x7F
_GLYPHS.update((character, byte) for byte, character in
               enumerate(bytes(range(0x80, 0x100)).decode("cp437"), 0x80))
_GLYPHS.update({"\u03b2": 0xE1, "\u03bc": 0xE6})  # Greek beta and mu, drawn as sharp s and micro

Handover = collections.namedtuple(
    "Handover", "bytes line_ends utf8_characters unknown_characters byte_order_mark tabs not_text")


def not_text(data):
    """Why `data` does not look like a text ("control" or "end of text"), or None."""
    if any(byte < 0x20 and byte not in TEXT_CONTROLS for byte in data):
        return "control"
    end = data.find(bytes([END_OF_TEXT]))
    if end >= 0 and len(data) - end - 1 > LONGEST_AFTER_END_OF_TEXT:
        return "end of text"
    return None


def _code_page_437(text):
    """(bytes, characters beyond ASCII, of which "?", whether a byte order mark was left out)
    for a decoded text."""
    mark = text.startswith(BYTE_ORDER_MARK)
    if mark:
        text = text[1:]
    out = bytearray()
    beyond = unknown = 0
    for character in text:
        if character < "\x80":
            out.append(ord(character))
            continue
        beyond += 1
        byte = _GLYPHS.get(character)
        if byte is None:
            unknown += 1
            byte = UNKNOWN
        out.append(byte)
    return bytes(out), beyond, unknown, mark


def _expand_tabs(data):
    out = bytearray()
    column = 0
    for byte in data:
        if byte == 0x09:
            spaces = TAB_WIDTH - column % TAB_WIDTH
            out += b" " * spaces
            column += spaces
            continue
        out.append(byte)
        column = 0 if byte in b"\r\n" else column + 1
    return bytes(out)


def hand_over(data):
    """The bytes to hand over, and what was done to them, as a Handover."""
    reason = not_text(data)
    if reason:
        return Handover(data, 0, 0, 0, False, 0, reason)
    beyond = unknown = 0
    mark = False
    if any(byte >= 0x80 for byte in data):
        try:
            data, beyond, unknown, mark = _code_page_437(data.decode("utf-8"))
        except UnicodeDecodeError:
            pass  # code page 437 already, or some other code page: its bytes as they are
    line_ends = 0
    if b"\r" not in data and b"\n" in data:
        line_ends = data.count(b"\n")
        data = data.replace(b"\n", b"\r\n")
    tabs = data.count(b"\t")
    if tabs:
        data = _expand_tabs(data)
    return Handover(data, line_ends, beyond, unknown, mark, tabs, None)


def unshown(data):
    """(lines, lines after the 123rd, characters past the 80th in the lines shown, lines cut)
    by the program's line rule."""
    end = data.find(bytes([END_OF_TEXT]))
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


def notes(handed, counts):
    """The sentences that tell the user what was done to a text handed over and what of it ZAV
    will not show (none for a text that goes over as it is and is shown whole); the page says
    the same."""
    lines, hidden_lines, cut_characters, cut_lines = counts
    if handed.not_text:
        why = "it holds control bytes" if handed.not_text == "control" else \
            "an end-of-text mark, 1Ah, comes early in it"
        return [f"It does not look like a text ({why}), so it goes over as it is; ZAV will show "
                f"{_plural(min(lines, LINES_SHOWN), 'line')} of it."]
    said = []
    if handed.utf8_characters:
        sentence = (f"Its {_plural(handed.utf8_characters, 'character')} beyond ASCII (UTF-8) "
                    f"{'was' if handed.utf8_characters == 1 else 'were'} turned into code page "
                    f"437, which ZAV shows")
        if handed.unknown_characters:
            sentence += (f"; {handed.unknown_characters} that code page 437 lacks "
                         f"became \"?\"")
        said.append(sentence + ".")
    elif handed.byte_order_mark:
        said.append("Its UTF-8 byte order mark was left out.")
    if handed.line_ends:
        said.append(f"Its {_plural(handed.line_ends, 'line end')} (LF only, as saved on Linux or "
                    f"macOS) {'was' if handed.line_ends == 1 else 'were'} turned into CR LF, "
                    f"which ZAV needs.")
    if handed.tabs:
        said.append(f"Its {_plural(handed.tabs, 'tab')} {'was' if handed.tabs == 1 else 'were'} "
                    f"expanded with spaces to the next multiple of {TAB_WIDTH} columns, as DOS "
                    f"shows {'it' if handed.tabs == 1 else 'them'}.")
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


def main(args):
    if len(args) != 1:
        print("usage: text_handover.py FILE", file=sys.stderr)
        return 2
    try:
        with open(args[0], "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"cannot read {args[0]}: {error.strerror}", file=sys.stderr)
        return 2
    done = hand_over(data)
    for note in notes(done, unshown(done.bytes)):
        print(note, file=sys.stderr)
    sys.stdout.buffer.write(done.bytes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
