// How a text reaches ZAV.COM as ZAV.NFO, and what of it the program will not show.
//
// ZAV ends a line only at a carriage return (a line feed right after it belongs to that line
// end), stops at 0x1A, reads the first 123 lines and keeps 80 characters of each. A text saved
// on Linux or macOS ends its lines with a bare line feed and would show as one long line with
// the line feeds as glyphs, so such a text (line feeds, no carriage return anywhere) is handed
// over with CR LF line ends. Any other text goes over byte for byte.

export const LINES_SHOWN = 123;
export const LINE_WIDTH = 80;

const CR = 0x0d;
const LF = 0x0a;
const END_OF_TEXT = 0x1a;

// The bytes to hand over and how many bare line feeds became CR LF.
export function handOver(bytes) {
  let lineFeeds = 0;
  for (const byte of bytes) {
    if (byte === CR) return { bytes, lineEndsConverted: 0 };
    if (byte === LF) lineFeeds += 1;
  }
  if (lineFeeds === 0) return { bytes, lineEndsConverted: 0 };
  const converted = new Uint8Array(bytes.length + lineFeeds);
  let to = 0;
  for (const byte of bytes) {
    if (byte === LF) converted[to++] = CR;
    converted[to++] = byte;
  }
  return { bytes: converted, lineEndsConverted: lineFeeds };
}

// The lines of `bytes` by the program's line rule, and what falls outside the 123 x 80 it shows:
// lines after the 123rd, and characters past the 80th in the lines it shows.
export function unshown(bytes) {
  let lines = 0;
  let cutCharacters = 0;
  let cutLines = 0;
  let length = 0;
  let position = 0;
  const endLine = () => {
    lines += 1;
    if (lines <= LINES_SHOWN && length > LINE_WIDTH) {
      cutCharacters += length - LINE_WIDTH;
      cutLines += 1;
    }
    length = 0;
  };
  while (position < bytes.length && bytes[position] !== END_OF_TEXT) {
    if (bytes[position] === CR) {
      endLine();
      if (bytes[position + 1] === LF) position += 1;
    } else {
      length += 1;
    }
    position += 1;
  }
  if (length > 0) endLine();
  return { lines, hiddenLines: Math.max(0, lines - LINES_SHOWN), cutCharacters, cutLines };
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

// The sentences to tell the user about a text handed over (none for a text shown whole).
export function handOverNotes(lineEndsConverted, counts) {
  const notes = [];
  if (lineEndsConverted > 0) {
    notes.push(`Its ${plural(lineEndsConverted, "line end")} (LF only, as saved on Linux or ` +
      `macOS) ${lineEndsConverted === 1 ? "was" : "were"} turned into CR LF, which ZAV needs.`);
  }
  const parts = [];
  if (counts.hiddenLines > 0) {
    parts.push(`${plural(counts.hiddenLines, "line")} after the ${LINES_SHOWN}rd`);
  }
  if (counts.cutCharacters > 0) {
    parts.push(`${plural(counts.cutCharacters, "character")} past the ${LINE_WIDTH}th in ` +
      `${plural(counts.cutLines, "line")}`);
  }
  if (parts.length > 0) {
    notes.push(`ZAV shows the first ${LINES_SHOWN} lines of ${LINE_WIDTH} characters: ` +
      `${parts.join(" and ")} will not be shown.`);
  }
  return notes;
}
