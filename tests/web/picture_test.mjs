// The page's picture: how large it is drawn, and when it may show at all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { START_MARKER } from "../../web/dosbox_conf.mjs";
import { pictureScale } from "../../web/picture_size.mjs";
import { showsText, textGate } from "../../web/run.mjs";

test("the picture's scale: whole device pixels a pixel where that is at least its own size, " +
     "else a multiple of 1/8 (every character cell alike)", () => {
  const cases = [
    // room in CSS pixels, device pixels a CSS pixel, scale
    [[1384, 916], 1, 2],
    [[600, 380], 1, 7 / 8],           // a small window: smaller than its own size
    [[1400, 900], 2, 4],
    [[1093, 650], 1.25, 2],           // 1 280 device pixels: 1 024 CSS pixels
    [[742, 390], 3, 23 / 8],          // a phone held sideways: 2 whole would be 427 CSS pixels
    [[374, 700], 3, 14 / 8],          // held upright
    [[50, 30], 1, 1 / 8],             // never nothing
  ];
  for (const [[width, height], ratio, scale] of cases) {
    assert.equal(pictureScale(width, height, ratio), scale, `${width} x ${height} at ${ratio}`);
  }
});

const WIDTH = 640;

// A 640 x 400 frame with pixels lit in the given character cells [row, column]: one pixel in
// each, or two scan lines across it where `cursor` is set.
function frame(cells, { cursor = false } = {}) {
  const rgb = new Uint8Array(WIDTH * 400 * 3);
  for (const [row, column] of cells) {
    const lines = cursor ? [14, 15] : [5];
    for (const line of lines) {
      for (let dot = 0; dot < (cursor ? 8 : 1); dot += 1) {
        const at = ((row * 16 + line) * WIDTH + column * 8 + dot) * 3;
        rgb.fill(170, at, at + 3);
      }
    }
  }
  return rgb;
}

test("a frame shows text when pixels are lit in two character cells or more", () => {
  assert.equal(showsText(frame([]), WIDTH), false);
  assert.equal(showsText(frame([[0, 0]], { cursor: true }), WIDTH), false);
  assert.equal(showsText(frame([[24, 79], [24, 79]]), WIDTH), false);
  assert.equal(showsText(frame([[3, 10], [3, 11]]), WIDTH), true);
  assert.equal(showsText(frame([[3, 10], [4, 10]]), WIDTH), true);
});

test("the picture shows from the first frame with text after the cleared screen, not from " +
     "the emulator's welcome or a frame drawn across the clearing", () => {
  const welcome = frame([[0, 1], [0, 2], [1, 1]]);
  const halfCleared = frame([[0, 1], [0, 2]]);
  const cleared = frame([[0, 0]], { cursor: true });
  const text = frame([[20, 6], [20, 7]]);
  const sequences = [
    // events in order (a string is console output so far), and the index of the first that opens
    [[welcome, "ZAV-", text, `ZAV-${START_MARKER.slice(4)}`, cleared, text, text], 5],
    [[welcome, START_MARKER, halfCleared, cleared, text], 4],
    [[welcome, START_MARKER, text], -1],
    [[START_MARKER, frame([]), cleared, text], 3],
  ];
  for (const [events, opens] of sequences) {
    const gate = textGate();
    const open = events.map((event) => {
      if (typeof event === "string") {
        gate.console(event);
        return false;
      }
      return gate.frame(event, WIDTH);
    });
    assert.equal(open.indexOf(true), opens);
    if (opens >= 0) assert.ok(open.slice(opens).every((shown) => shown), "stays open");
  }
});
