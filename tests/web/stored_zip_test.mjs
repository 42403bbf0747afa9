// The page's .zip writer, read back by another reader (Python's zipfile).
import { test } from "node:test";
import assert from "node:assert/strict";
import { storedZip } from "../../web/stored_zip.mjs";
import { readZip } from "./zip_reader.mjs";

test("every file comes back whole under its name, stored, with its CRC and the local date and " +
     "time to two seconds; an empty file too", () => {
  const program = Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) >> 3 & 0xff);
  const files = [{ name: "ZAV.COM", bytes: program }, { name: "ZAV.NFO", bytes: new Uint8Array() }];
  const { badCrc, entries } = readZip(storedZip(files, new Date(2024, 1, 29, 23, 59, 59)));
  assert.equal(badCrc, null);
  assert.deepEqual(entries.map(({ name, dateTime, method, bytes }) => [name, dateTime, method, bytes]), [
    ["ZAV.COM", [2024, 2, 29, 23, 59, 58], 0, Buffer.from(program)],
    ["ZAV.NFO", [2024, 2, 29, 23, 59, 58], 0, Buffer.alloc(0)],
  ]);
});
