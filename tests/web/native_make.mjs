// What build/zav-make makes of a tune file, for the tests that hold the page's making against it.
// It runs from the tune's folder with the file's bare name, which is how the page names a tune.
import { spawnSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";

// { ok: true, program, text } or { ok: false, message } (zav-make's first line, as the page
// shows it); `text` is ZAV.NFO, when a text file is given.
export function nativeMake(buildDir, tune, work, text = null) {
  const out = path.join(path.resolve(work), "made");
  rmSync(out, { recursive: true, force: true });
  const run = spawnSync(path.join(path.resolve(buildDir), "zav-make"),
    ["--tune", path.basename(tune), ...(text ? ["--text", path.resolve(text)] : []), "--out", out],
    { cwd: path.dirname(tune), encoding: "utf8" });
  if (run.status === 0) {
    return { ok: true, program: readFileSync(path.join(out, "ZAV.COM")),
      text: text ? readFileSync(path.join(out, "ZAV.NFO")) : null };
  }
  if (run.status === 1) return { ok: false, message: run.stderr.split("\n")[0].replace(/^zav-make: /, "") };
  throw new Error(`zav-make ${tune}: exit status ${run.status}: ${run.stderr}`);
}
