// What ZAV.COM's screen must show, seen from outside: the viewer's line rule and colour rule,
// drawn with the VGA's own font (read from the emulated BIOS by PROBE FONT), in 8-dot character
// cells (DOSBox: 640 x 400) or 9-dot ones (DOSBox-X: 720 x 400, the VGA's text mode as built,
// where the ninth column repeats the eighth for the line-drawing characters C0h to DFh).

export const LINES_READ = 123;
export const WIDTH = 80;
export const ROWS = 25;
export const HEIGHT = 400;
export const HELP_TEXT = Buffer.from(
  " Browse the text with the cursor keys, PgUp & PgDn. Press ESC or RETURN to exit", "latin1");
const BANNER_PREFIX = Buffer.from("      \xfa", "latin1");
const COLOURS = { 0: [0, 0, 0], 3: [0, 170, 170], 8: [85, 85, 85], 14: [255, 255, 85] };

// The 123 entries the viewer makes of a file: a carriage return (and a line feed right after
// it) ends a line, 0x1A ends the text, lines are cut to 80 characters.
export function fileLines(data) {
  const end = data.indexOf(0x1a);
  if (end >= 0) data = data.subarray(0, end);
  const lines = [];
  let position = 0;
  for (let i = 0; i < LINES_READ; i += 1) {
    const cr = data.indexOf(0x0d, position);
    const stop = cr < 0 ? data.length : cr;
    lines.push(data.subarray(position, Math.min(stop, position + WIDTH)));
    position = cr < 0 ? data.length : cr + 1 + (data[cr + 1] === 0x0a ? 1 : 0);
  }
  return lines;
}

// The banner line as the program carries it: six blanks, FAh, ..., FAh, 74 characters. `com` is
// the unpacked image (ZAV-UNPACKED.COM): ZAV.COM holds it packed.
export function bannerOf(com) {
  const at = com.indexOf(BANNER_PREFIX);
  const banner = at >= 0 ? com.subarray(at, at + 74) : Buffer.alloc(0);
  if (banner.length !== 74 || banner[73] !== 0xfa) {
    throw new Error("no banner of the stated layout found in ZAV.COM");
  }
  return banner;
}

// The attribute of a line: chosen at its first non-blank character.
export function colourOf(line) {
  for (let i = 0; i < line.length; i += 1) {
    if (line[i] !== 0x20) {
      if (i === 1) return 8;
      return line.length >= 28 && line[27] === 0xfa ? 14 : 3;
    }
  }
  return 0;
}

// The 16 scan lines of each of `lines`, as RGB rows of 80 cells of `dots` pixels.
export function renderedRows(lines, font, dots) {
  const rows = [];
  for (const line of lines) {
    const colour = COLOURS[colourOf(line)];
    for (let scan = 0; scan < 16; scan += 1) {
      const row = Buffer.alloc(WIDTH * dots * 3);
      for (let cell = 0; cell < line.length; cell += 1) {
        const character = line[cell];
        const bits = font[character * 16 + scan];
        for (let dot = 0; dot < dots; dot += 1) {
          const lit = dot < 8 ? bits & (0x80 >> dot)
            : character >= 0xc0 && character <= 0xdf && bits & 1;
          if (lit) row.set(colour, (cell * dots + dot) * 3);
        }
      }
      rows.push(row);
    }
  }
  return rows;
}

// The rows of a frame {width, height, rgb} as views.
export function rowsOf(frame) {
  const stride = frame.width * 3;
  const rows = [];
  for (let y = 0; y < frame.height; y += 1) rows.push(frame.rgb.subarray(y * stride, (y + 1) * stride));
  return rows;
}

function rowKey(row) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < row.length; i += 1) hash = Math.imul(hash ^ row[i], 0x01000193);
  return hash >>> 0;
}

// The text cells (row, column) whose pixels differ between two pictures of rows.
export function cellsThatDiffer(got, want, dots) {
  const cells = new Set();
  for (let y = 0; y < Math.min(got.length, want.length); y += 1) {
    if (Buffer.compare(got[y], want[y]) === 0) continue;
    for (let x = 0; x < got[y].length; x += 3) {
      if (got[y][x] !== want[y][x] || got[y][x + 1] !== want[y][x + 1] ||
          got[y][x + 2] !== want[y][x + 2]) {
        cells.add(`${Math.floor(y / 16)},${Math.floor(x / 3 / dots)}`);
      }
    }
  }
  if (got.length !== want.length) cells.add("height");
  return [...cells];
}

// Reads scroll positions off frames. Text video memory as the display shows it, scan line by
// scan line: the DOS page the program found (`before`), 25 blank rows, then the text's entries
// from the banner on. A frame shows 400 consecutive scan lines of it; its position is the first.
export class PositionReader {
  constructor(before, textRows) {
    const blank = Buffer.alloc(before[0].length);
    this.memory = [...before, ...Array(HEIGHT).fill(blank), ...textRows];
    this.where = new Map();
    this.memory.forEach((row, m) => {
      const key = rowKey(row);
      if (!this.where.has(key)) this.where.set(key, []);
      this.where.get(key).push(m);
    });
  }

  // The position a frame shows, anchored on rows that occur rarely in memory and scored on all
  // 400 (the blinking cursor may differ in two scan lines); null when none fits.
  position(frameRows) {
    const candidates = new Set();
    for (let y = 0; y < frameRows.length && candidates.size <= 8; y += 1) {
      const places = this.where.get(rowKey(frameRows[y])) || [];
      if (places.length > 0 && places.length <= 4) {
        for (const m of places) if (m - y >= 0) candidates.add(m - y);
      }
    }
    let best = null;
    let bestScore = -1;
    for (const p of candidates) {
      let score = 0;
      for (let y = 0; y < frameRows.length; y += 1) {
        const row = this.memory[p + y];
        if (row !== undefined && Buffer.compare(row, frameRows[y]) === 0) score += 1;
      }
      if (score > bestScore) [best, bestScore] = [p, score];
    }
    return bestScore >= frameRows.length - 2 ? best : null;
  }
}
