"""Readers of what DOSBox captures: its screenshots (PNG) and its raw OPL recordings (.dro).

Plain Python, no image or audio library: a screenshot becomes an Image of RGB rows, a raw OPL
capture the list of register writes it holds.
"""

import struct
import zlib


class CaptureError(Exception):
    """A capture file this reader cannot read."""


class Image:
    """An RGB picture: rows of (r, g, b) tuples."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        return self.rows[y][x]

    @staticmethod
    def from_png(data):
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise CaptureError("not a PNG file")
        position = 8
        idat = b""
        palette = None
        header = None
        while position < len(data):
            length, kind = struct.unpack(">I4s", data[position:position + 8])
            body = data[position + 8:position + 8 + length]
            position += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat += body
            elif kind == b"IEND":
                break
        width, height, depth, colour_type, _, _, interlace = header
        if depth != 8 or interlace != 0 or colour_type not in (2, 3, 6):
            raise CaptureError(f"PNG form not handled: depth {depth}, type {colour_type}")
        channels = {2: 3, 3: 1, 6: 4}[colour_type]
        raw = zlib.decompress(idat)
        stride = width * channels
        previous = bytearray(stride)
        rows = []
        offset = 0
        for _ in range(height):
            kind = raw[offset]
            line = bytearray(raw[offset + 1:offset + 1 + stride])
            offset += 1 + stride
            _unfilter(kind, line, previous, channels)
            if colour_type == 3:
                rows.append([palette[i] for i in line])
            else:
                rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
            previous = line
        return Image(width, height, rows)


def _unfilter(kind, line, previous, bpp):
    if kind == 0:
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + up) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
        elif kind == 4:
            upper_left = previous[i - bpp] if i >= bpp else 0
            p = left + up - upper_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
            predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
            line[i] = (line[i] + predictor) & 0xFF
        else:
            raise CaptureError(f"PNG filter {kind} unknown")


def parse_dro(data):
    """The register writes of a DOSBox raw OPL capture, as (bank, register, value) in order,
    delays dropped. The capture begins with a dump of the register cache, then what followed
    the first key-on."""
    if data[:8] != b"DBRAWOPL":
        raise CaptureError("not a DOSBox raw OPL capture")
    major, minor = struct.unpack("<HH", data[8:12])
    if (major, minor) != (2, 0):
        raise CaptureError(f"raw OPL capture version {major}.{minor} not handled")
    pairs, _length_ms, _hardware, _format, _compression, short_delay, long_delay, codemap_size = \
        struct.unpack("<IIBBBBBB", data[12:26])
    codemap = data[26:26 + codemap_size]
    position = 26 + codemap_size
    writes = []
    for _ in range(pairs):
        if position + 2 > len(data):
            break  # a capture cut short: keep what is whole
        code, value = data[position], data[position + 1]
        position += 2
        if code in (short_delay, long_delay):
            continue
        bank = 1 if code & 0x80 else 0
        index = code & 0x7F
        if index >= len(codemap):
            raise CaptureError(f"raw OPL capture: code {code} outside the code map")
        writes.append((bank, codemap[index], value))
    return writes
