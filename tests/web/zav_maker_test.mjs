// zav-make compiled to WebAssembly, through the page's web/zav_maker.mjs, against build/zav-make:
// for the same tunes the same ZAV.COM byte for byte, and a refused tune refused with the same
// message.
//   node zav_maker_test.mjs BUILD_DIR
// Exit status 0 passed, 1 failed, 77 skipped (the WebAssembly build missing: no emscripten).
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createMaker } from "../../web/zav_maker.mjs";
import { nativeMake } from "./native_make.mjs";

const SKIP = 77;
const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

async function main() {
  const buildDir = process.argv[2];
  if (!buildDir) {
    console.error("usage: zav_maker_test.mjs BUILD_DIR");
    return 2;
  }
  const wasmDir = path.resolve(buildDir, "wasm");
  if (!existsSync(path.join(wasmDir, "zav_make.wasm"))) {
    console.log("SKIPPED: build/wasm missing: emscripten not installed (tools/install-deps.sh)");
    return SKIP;
  }
  const { default: createZavMake } = await import(pathToFileURL(path.join(wasmDir, "zav_make.mjs")));
  const maker = await createMaker(createZavMake,
    { wasmBinary: readFileSync(path.join(wasmDir, "zav_make.wasm")) });

  const work = mkdtempSync(path.join(tmpdir(), "zav-maker-"));
  const faulty = path.join(work, "faulty.tune");
  writeFileSync(faulty, "order 0\npattern 0\n  0 0 H-4\n");
  const oldVersion = path.join(work, "old.rad");
  writeFileSync(oldVersion, Buffer.concat([Buffer.from("RAD ------------\x20\x04\x00\x01\x00", "latin1"),
    Buffer.alloc(64)]));
  const tunes = [
    path.join(SOURCE_DIR, "assets", "zav.tune"),       // the carried tune, as a source
    path.join(path.resolve(buildDir), "ZAV.RAD"),      // and as its module
    path.join(SOURCE_DIR, "tests", "tunes", "lantern.tune"),
    faulty,
    oldVersion,
  ];
  const failures = [];
  try {
    for (const tune of tunes) {
      const want = nativeMake(buildDir, tune, work);
      const started = performance.now();
      const got = maker.make(readFileSync(tune), path.basename(tune));
      const ms = performance.now() - started;
      if (got.ok !== want.ok) {
        failures.push(`${tune}: made ${got.ok} in WebAssembly, ${want.ok} natively (${got.message ?? want.message})`);
      } else if (want.ok && Buffer.compare(Buffer.from(got.program), want.program) !== 0) {
        failures.push(`${tune}: ZAV.COM differs (${got.program.length} bytes in WebAssembly, ` +
          `${want.program.length} natively)`);
      } else if (!want.ok && got.message !== want.message) {
        failures.push(`${tune}: refused with "${got.message}" in WebAssembly, "${want.message}" natively`);
      }
      console.log(`${path.basename(tune)}: ${want.ok ? `${want.program.length} bytes` : "refused"}, ` +
        `${ms.toFixed(0)} ms in WebAssembly`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log(`FAILED: ${failures.join("; ")}`);
    return 1;
  }
  console.log("PASSED");
  return 0;
}

process.exit(await main());
