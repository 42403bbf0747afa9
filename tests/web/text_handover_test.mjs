// The page's text handover against the table of cases it shares with the run command's test.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { handOver, handOverNotes, unshown } from "../../web/text_handover.mjs";

const { cases } = JSON.parse(readFileSync(new URL("text_handover_cases.json", import.meta.url)));
const bytes = (pieces) => Buffer.concat(pieces.map(([piece, times, how]) =>
  Buffer.from(piece.repeat(times), how === "utf8" ? "utf8" : "latin1")));

for (const example of cases) {
  test(example.name, () => {
    const text = bytes(example.text);
    const done = handOver(text);
    assert.deepEqual(Buffer.from(done.bytes), example.handed ? bytes(example.handed) : text);
    assert.deepEqual(
      [done.lineEndsConverted, done.utf8Characters, done.unknownCharacters, done.byteOrderMark,
        done.tabsExpanded, done.notText],
      [example.converted, example.utf8 ?? 0, example.unknown ?? 0, example.bom ?? false,
        example.tabs ?? 0, example.notText ?? null]);
    const counts = unshown(done.bytes);
    const { lines, hiddenLines, cutCharacters, cutLines } = counts;
    assert.deepEqual({ lines, hiddenLines, cutCharacters, cutLines }, {
      lines: example.lines, hiddenLines: example.hiddenLines,
      cutCharacters: example.cutCharacters, cutLines: example.cutLines,
    });
    if (example.notes) assert.deepEqual(handOverNotes(done, counts), example.notes);
  });
}

test("the bundled sample goes over byte for byte", () => {
  const sample = readFileSync(new URL("../../examples/zav.nfo", import.meta.url));
  const done = handOver(sample);
  assert.deepEqual(Buffer.from(done.bytes), sample);
  assert.deepEqual(handOverNotes(done, unshown(done.bytes)), [
    "ZAV shows the first 123 lines of 80 characters: 1 line after the 123rd will not be shown.",
  ]);
});
