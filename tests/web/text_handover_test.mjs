// The page's text handover against the table of cases it shares with the run command's test.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { handOver, handOverNotes, unshown } from "../../web/text_handover.mjs";

const { cases } = JSON.parse(readFileSync(new URL("text_handover_cases.json", import.meta.url)));
const bytes = (pieces) => Buffer.from(pieces.map(([piece, times]) => piece.repeat(times)).join(""),
  "latin1");

for (const example of cases) {
  test(example.name, () => {
    const text = bytes(example.text);
    const { bytes: handed, lineEndsConverted } = handOver(text);
    assert.deepEqual(Buffer.from(handed), example.handed ? bytes(example.handed) : text);
    assert.equal(lineEndsConverted, example.converted);
    const { lines, hiddenLines, cutCharacters, cutLines } = unshown(handed);
    assert.deepEqual({ lines, hiddenLines, cutCharacters, cutLines }, {
      lines: example.lines, hiddenLines: example.hiddenLines,
      cutCharacters: example.cutCharacters, cutLines: example.cutLines,
    });
  });
}

test("the notes say what was converted and what will not be shown, and nothing for a text " +
     "shown whole", () => {
  assert.deepEqual(handOverNotes(0, { hiddenLines: 0, cutCharacters: 0, cutLines: 0 }), []);
  assert.deepEqual(handOverNotes(1, { hiddenLines: 1, cutCharacters: 0, cutLines: 0 }), [
    "Its 1 line end (LF only, as saved on Linux or macOS) was turned into CR LF, which ZAV needs.",
    "ZAV shows the first 123 lines of 80 characters: 1 line after the 123rd will not be shown.",
  ]);
  assert.deepEqual(handOverNotes(0, { hiddenLines: 0, cutCharacters: 5, cutLines: 2 }), [
    "ZAV shows the first 123 lines of 80 characters: 5 characters past the 80th in 2 lines " +
      "will not be shown.",
  ]);
});
