"""Readers of what DOSBox captures: its screenshots (PNG) and its raw OPL recordings (.dro).

Plain Python, no image or audio library: a screenshot becomes an Image of RGB rows, a raw OPL
capture the list of register writes it holds, which can be set beside the player's own log of the
same module (`zav-tune log`).
"""

import os
import struct
import subprocess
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
    """The register writes of a DOSBox raw OPL capture, as (seconds, bank, register, value) in
    order, the time in whole milliseconds (its delays added up). The capture begins with a dump of
    the register cache, then what followed the first key-on."""
    if data[:8] != b"DBRAWOPL":
        raise CaptureError("not a DOSBox raw OPL capture")
    major, minor = struct.unpack("<HH", data[8:12])
    if (major, minor) != (2, 0):
        raise CaptureError(f"raw OPL capture version {major}.{minor} not handled")
    pairs, _length_ms, _hardware, _format, _compression, short_delay, long_delay, codemap_size = \
        struct.unpack("<IIBBBBBB", data[12:26])
    codemap = data[26:26 + codemap_size]
    position = 26 + codemap_size
    ms = 0
    writes = []
    for _ in range(pairs):
        if position + 2 > len(data):
            break  # a capture cut short: keep what is whole
        code, value = data[position], data[position + 1]
        position += 2
        if code == short_delay:
            ms += value + 1
            continue
        if code == long_delay:
            ms += (value + 1) * 256
            continue
        bank = 1 if code & 0x80 else 0
        index = code & 0x7F
        if index >= len(codemap):
            raise CaptureError(f"raw OPL capture: code {code} outside the code map")
        writes.append((ms / 1000, bank, codemap[index], value))
    return writes


def player_log(build_dir, ticks, module=None):
    """`zav-tune log` of the build's module (or of the module file `module`) for `ticks` ticks:
    (tick, register, value), the set-up's writes at tick 0."""
    out = subprocess.run([os.path.join(build_dir, "zav-tune"), "log",
                          module or os.path.join(build_dir, "ZAV.RAD"), "--ticks", str(ticks)],
                         capture_output=True, text=True, check=True).stdout
    log = []
    for line in out.splitlines():
        tick, register, value = line.split()
        log.append((int(tick), int(register, 16), int(value, 16)))
    return log


def stop_music_writes():
    """What the player writes as the music stops, (register, value) in order: from 0x40 to 0xF5
    every operator at full attenuation (0x40-0x5F: 0x3F) and the fastest release (0x80-0x9F:
    0x0F), all else 0, the keys off; then, once that release has run out, 0 from 0x20 to 0xF5."""
    releasing = [(register, {0x40: 0x3F, 0x80: 0x0F}.get(register & 0xE0, 0))
                 for register in range(0x40, 0xF6)]
    return releasing + [(register, 0) for register in range(0x20, 0xF6)]


def expected_changes(log):
    """The player's writes from its first key-on on, without those that leave a register as it
    was: what a capture records. Each as (tick, register, value, whether it is the first write of
    its tick)."""
    registers, changes, keyed, last_tick = {}, [], False, None
    for tick, register, value in log:
        if not keyed and (0xB0 <= register <= 0xB8 and value & 0x20 or
                          register == 0xBD and value & 0x1F):
            keyed = True
        if keyed and registers.get(register) != value and register not in (0x02, 0x03, 0x04):
            changes.append((tick, register, value, tick != last_tick))
        registers[register] = value
        last_tick = tick
    return changes


def align(captured, expected):
    """Where the captured (register, value) pairs, after the capture's opening dump of the
    register cache, run along the expected changes: (writes skipped, first change matched,
    writes matched in a row), or three Nones."""
    want = [(register, value) for _, register, value, _ in expected]
    probe_length = 16
    for skip in range(min(len(captured), 600)):
        head = captured[skip:skip + probe_length]
        if len(head) < probe_length:
            break
        for start in range(len(want) - probe_length + 1):
            if want[start:start + probe_length] == head:
                length = 0
                while (skip + length < len(captured) and start + length < len(want) and
                       captured[skip + length] == want[start + length]):
                    length += 1
                return skip, start, length
    return None, None, None
