#!/usr/bin/env python3
"""Turns the DOS link into the C++ source that zav-make carries: the program's image, where its
module may lie, and the unpacking stub with the words that depend on the stream and the image.

    embed_program.py filler N FILE
        writes N bytes of a pattern found nowhere else, the stream the stub is linked with
    embed_program.py later-image-end NM ELF MORE FILE
        writes the linker option that moves the program's __image_end MORE bytes further on
    embed_program.py source NM PROGRAM_IMAGE PROGRAM_ELF STUB_DIR OUT
        writes OUT from the program and the stub's links base, stream and image in STUB_DIR

The stub is linked three times: with a stream of the base length, with a longer one, and with the
base length behind an image that ends later. Every word in which two links differ must differ by
exactly the difference in length (either way): zav-make sets it by that rule for its own stream
and image. Anything else that moves with them is refused here, at build time.
"""

import os
import subprocess
import sys

LOAD_ADDRESS = 0x100


def filler(length):
    state, out = 20231213, bytearray()
    for _ in range(length):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 16 & 0xFF)
    return bytes(out)


def symbols(nm, elf):
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3:
            values[fields[2]] = int(fields[0], 16)
    return values


def read(path):
    with open(path, "rb") as f:
        return f.read()


def split_stub(com, stream_length):
    """The stub's bytes before and after the filler stream of `stream_length` bytes."""
    stream = filler(stream_length)
    at = com.find(stream)
    if at < 0 or com.find(stream, at + 1) >= 0:
        raise SystemExit(f"embed_program: the stream is not once in the stub's link")
    return com[:at] + com[at + stream_length:], at


def slope(base, other, difference, what):
    """+1 or -1: how a 16-bit value moves with a change of `difference`."""
    for sign in (1, -1):
        if (base + sign * difference - other) & 0xFFFF == 0:
            return sign
    raise SystemExit(f"embed_program: the unpacking stub's {what} moves otherwise than by the "
                     f"length it follows; zav-make sets only words that do")


def moved_words(base, other, difference, what):
    """Offset -> +1 or -1 for every word of `base` that differs in `other`."""
    if len(base) != len(other):
        raise SystemExit(f"embed_program: the unpacking stub has another length with another {what}")
    words, offset = {}, 0
    while offset < len(base):
        if base[offset] == other[offset]:
            offset += 1
            continue
        if offset + 1 >= len(base) or base[offset + 1] == other[offset + 1]:
            raise SystemExit(f"embed_program: the unpacking stub has a byte at {offset} that "
                             f"depends on the {what}; zav-make sets only whole words")
        word = lambda data: data[offset] | data[offset + 1] << 8  # noqa: E731
        words[offset] = slope(word(base), word(other), difference, f"word at {offset}")
        offset += 2
    return words


def c_bytes(data):
    rows = []
    for start in range(0, len(data), 16):
        rows.append("    " + " ".join(f"0x{b:02x}," for b in data[start:start + 16]))
    return "\n".join(rows)


def source(nm, program_image, program_elf, stub_dir, out):
    program = read(program_image)
    program_symbols = symbols(nm, program_elf)
    image_end = program_symbols["__image_end"]
    if image_end != LOAD_ADDRESS + len(program):
        raise SystemExit("embed_program: the program's image does not end at its __image_end")
    if program_symbols.get("embeddedModule") != image_end:
        raise SystemExit("embed_program: the program does not read its module behind its image")
    room_end = program_symbols["__bss_start"]

    links = {}
    for link in ("base", "stream", "image"):
        link_symbols = symbols(nm, f"{stub_dir}/{link}.elf")
        with open(f"{stub_dir}/{link}.filler", "rb") as f:
            stream_length = len(f.read())
        stub, at = split_stub(read(f"{stub_dir}/{link}.com"), stream_length)
        links[link] = (stub, at, stream_length, link_symbols)
    base, at, base_stream, base_symbols = links["base"]
    stream_more = links["stream"][2] - base_stream
    image_more = links["image"][3]["__image_end"] - image_end
    if links["stream"][1] != at or links["image"][1] != at or links["image"][2] != base_stream:
        raise SystemExit("embed_program: the stub's links do not differ as embed_program expects")
    by_stream = moved_words(base, links["stream"][0], stream_more, "stream's length")
    by_image = moved_words(base, links["image"][0], image_more, "image's end")

    def linear(name):
        value = base_symbols[name]
        per_stream = (links["stream"][3][name] - value) // stream_more
        per_image = (links["image"][3][name] - value) // image_more
        if value + per_stream * stream_more != links["stream"][3][name] or \
                value + per_image * image_more != links["image"][3][name]:
            raise SystemExit(f"embed_program: the stub's {name} is no whole multiple of the lengths")
        return f"{{{value}, {per_stream}, {per_image}}}"

    words = [f"    {{{offset}, {by_stream.get(offset, 0)}, {by_image.get(offset, 0)}}},"
             for offset in sorted(set(by_stream) | set(by_image))]
    text = f"""// Made by tools/make/embed_program.py from the DOS link; not to be edited.
#include "tools/make/program.h"

const uint8_t kProgramImage[] = {{
{c_bytes(program)}
}};
const uint32_t kProgramImageSize = {len(program)};
const uint32_t kModuleRoomEnd = {room_end};

const uint8_t kStub[] = {{
{c_bytes(base)}
}};
const uint32_t kStubSize = {len(base)};
const uint32_t kStubStreamAt = {at};
const uint32_t kStubStream = {base_stream};
const uint32_t kStubImageEnd = {image_end};
const StubWord kStubWords[] = {{
{chr(10).join(words)}
}};
const uint32_t kStubWordCount = {len(words)};
const uint32_t kStubStreamLimit = {base_symbols["__stream_limit"]};
const StubValue kStubStreamReadAt = {linear("__packed_at")};
"""
    with open(out + ".new", "w") as f:
        f.write(text)
    os.replace(out + ".new", out)


def main(argv):
    if len(argv) == 4 and argv[1] == "filler":
        with open(argv[3], "wb") as f:
            f.write(filler(int(argv[2])))
    elif len(argv) == 6 and argv[1] == "later-image-end":
        end = symbols(argv[2], argv[3])["__image_end"] + int(argv[4])
        with open(argv[5], "w") as f:
            f.write(f"--defsym=__image_end=0x{end:x}\n")
    elif len(argv) == 7 and argv[1] == "source":
        source(*argv[2:])
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
