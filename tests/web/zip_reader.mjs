// A .zip read by Python's zipfile, a reader that is not ours: each entry's name, date and time,
// method and bytes, and the first entry whose CRC does not match (null when none).
import { spawnSync } from "node:child_process";

const READ = `
import base64, io, json, sys, zipfile
archive = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
print(json.dumps({"badCrc": archive.testzip(), "entries": [
    {"name": entry.filename, "dateTime": list(entry.date_time), "method": entry.compress_type,
     "bytes": base64.b64encode(archive.read(entry)).decode()} for entry in archive.infolist()]}))
`;

export function readZip(zip) {
  const run = spawnSync("python3", ["-c", READ], { input: zip, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`zipfile could not read it: ${run.stderr.trim()}`);
  const { badCrc, entries } = JSON.parse(run.stdout);
  return {
    badCrc,
    entries: entries.map((entry) => ({ ...entry, bytes: Buffer.from(entry.bytes, "base64") })),
  };
}
