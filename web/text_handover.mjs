// How a text reaches ZAV.COM as ZAV.NFO, and what of it the program will not show.
//
// ZAV shows each byte as the VGA's code page 437 glyph, ends a line only at a carriage return (a
// line feed right after it belongs to that line end), stops at 0x1A, reads the first 123 lines
// and keeps 80 characters of each. What today's editors save would look broken, so a text is
// handed over as DOS would show it:
// - a text that is valid UTF-8 and holds characters beyond ASCII goes over in code page 437: each
//   character the code page has becomes its byte, any other "?" (a leading byte order mark is
//   left out); a text that is not valid UTF-8 keeps its bytes, as classic code page 437 art needs;
// - a text with bare line feeds and no carriage return anywhere (saved on Linux or macOS) gets
//   CR LF line ends;
// - tabs are expanded with spaces to the next multiple of 8 columns, as DOS's TYPE shows them.
// A file that does not look like a text (control bytes other than tab, CR, LF, FF, ESC and 0x1A,
// or 0x1A early in a long file) goes over as it is. The run command does the same
// (tools/dosbox/text_handover.py); both are tested against tests/web/text_handover_cases.json.

export const LINES_SHOWN = 123;
export const LINE_WIDTH = 80;
export const TAB_WIDTH = 8;

const TAB = 0x09;
const LF = 0x0a;
const CR = 0x0d;
const END_OF_TEXT = 0x1a;
const TEXT_CONTROLS = [TAB, LF, 0x0c, CR, END_OF_TEXT, 0x1b];
// More than this after the first 0x1A is not a closing record (such as an artist's signature)
// but the bulk of a file ZAV would never show.
const LONGEST_AFTER_END_OF_TEXT = 1024;
const BYTE_ORDER_MARK = "\ufeff";
const UNKNOWN = 0x3f; // "?"

// The glyphs of code page 437 as Unicode, by byte: those of the control codes as they are drawn,
// except the ones ZAV takes as a tab, a line end or the end of the text, which no character may
// become.
const CONTROL_GLYPHS = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642" +
  "\u2640\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192" +
  "\u2190\u221f\u2194\u25b2\u25bc";
const UPPER_GLYPHS = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
const GLYPHS = new Map();
[...CONTROL_GLYPHS].forEach((glyph, i) => {
  if (![TAB, LF, CR, END_OF_TEXT].includes(i + 1)) GLYPHS.set(glyph, i + 1);
});
GLYPHS.set("\u2302", 0x7f);
[...UPPER_GLYPHS].forEach((glyph, i) => GLYPHS.set(glyph, 0x80 + i));
GLYPHS.set("\u03b2", 0xe1); // Greek beta and mu, drawn as sharp s and micro
GLYPHS.set("\u03bc", 0xe6);

// Why `bytes` does not look like a text ("control" or "end of text"), or null.
export function notText(bytes) {
  if (bytes.some((byte) => byte < 0x20 && !TEXT_CONTROLS.includes(byte))) return "control";
  const end = bytes.indexOf(END_OF_TEXT);
  if (end >= 0 && bytes.length - end - 1 > LONGEST_AFTER_END_OF_TEXT) return "end of text";
  return null;
}

function codePage437(text) {
  const byteOrderMark = text.startsWith(BYTE_ORDER_MARK);
  const characters = [...(byteOrderMark ? text.slice(1) : text)];
  const out = new Uint8Array(characters.length);
  let beyond = 0;
  let unknown = 0;
  characters.forEach((character, i) => {
    const code = character.codePointAt(0);
    if (code < 0x80) {
      out[i] = code;
      return;
    }
    beyond += 1;
    const byte = GLYPHS.get(character);
    if (byte === undefined) unknown += 1;
    out[i] = byte ?? UNKNOWN;
  });
  return { bytes: out, utf8Characters: beyond, unknownCharacters: unknown, byteOrderMark };
}

function utf8Text(bytes) {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null; // code page 437 already, or some other code page: its bytes as they are
  }
}

function expandTabs(bytes, tabs) {
  const out = new Uint8Array(bytes.length + tabs * (TAB_WIDTH - 1));
  let to = 0;
  let column = 0;
  for (const byte of bytes) {
    if (byte === TAB) {
      const spaces = TAB_WIDTH - (column % TAB_WIDTH);
      out.fill(0x20, to, to + spaces);
      to += spaces;
      column += spaces;
      continue;
    }
    out[to++] = byte;
    column = byte === CR || byte === LF ? 0 : column + 1;
  }
  return out.slice(0, to);
}

// The bytes to hand over, and what was done to them.
export function handOver(original) {
  const done = {
    bytes: original, lineEndsConverted: 0, utf8Characters: 0, unknownCharacters: 0,
    byteOrderMark: false, tabsExpanded: 0, notText: notText(original),
  };
  if (done.notText) return done;
  if (original.some((byte) => byte >= 0x80)) {
    const text = utf8Text(original);
    if (text !== null) Object.assign(done, codePage437(text));
  }
  const bytes = done.bytes;
  const lineFeeds = bytes.reduce((count, byte) => count + (byte === LF), 0);
  if (lineFeeds > 0 && !bytes.includes(CR)) {
    const converted = new Uint8Array(bytes.length + lineFeeds);
    let to = 0;
    for (const byte of bytes) {
      if (byte === LF) converted[to++] = CR;
      converted[to++] = byte;
    }
    done.bytes = converted;
    done.lineEndsConverted = lineFeeds;
  }
  done.tabsExpanded = done.bytes.reduce((count, byte) => count + (byte === TAB), 0);
  if (done.tabsExpanded > 0) done.bytes = expandTabs(done.bytes, done.tabsExpanded);
  return done;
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

// The sentences that tell the user what was done to a text handed over (handOver's result) and
// what of it ZAV will not show (none for a text that goes over as it is and is shown whole).
export function handOverNotes(done, counts) {
  if (done.notText) {
    const why = done.notText === "control" ? "it holds control bytes"
      : "an end-of-text mark, 1Ah, comes early in it";
    return [`It does not look like a text (${why}), so it goes over as it is; ZAV will show ` +
      `${plural(Math.min(counts.lines, LINES_SHOWN), "line")} of it.`];
  }
  const notes = [];
  if (done.utf8Characters > 0) {
    const unknown = done.unknownCharacters > 0
      ? `; ${done.unknownCharacters} that code page 437 lacks became "?"` : "";
    notes.push(`Its ${plural(done.utf8Characters, "character")} beyond ASCII (UTF-8) ` +
      `${done.utf8Characters === 1 ? "was" : "were"} turned into code page 437, which ZAV ` +
      `shows${unknown}.`);
  } else if (done.byteOrderMark) {
    notes.push("Its UTF-8 byte order mark was left out.");
  }
  if (done.lineEndsConverted > 0) {
    notes.push(`Its ${plural(done.lineEndsConverted, "line end")} (LF only, as saved on Linux or ` +
      `macOS) ${done.lineEndsConverted === 1 ? "was" : "were"} turned into CR LF, which ZAV needs.`);
  }
  if (done.tabsExpanded > 0) {
    const one = done.tabsExpanded === 1;
    notes.push(`Its ${plural(done.tabsExpanded, "tab")} ${one ? "was" : "were"} expanded with ` +
      `spaces to the next multiple of ${TAB_WIDTH} columns, as DOS shows ${one ? "it" : "them"}.`);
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
