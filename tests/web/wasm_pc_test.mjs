// End-to-end tests of the real ZAV.COM on a second PC: the WebAssembly DOSBox and DOSBox-X from
// npm, under Node.
//
//     node wasm_pc_test.mjs TEST BACKEND BUILD_DIR      (BACKEND: dosbox | dosboxX)
//
// Exit status 0 passed, 1 failed, 77 skipped (the npm packages missing).

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { exitCodeLines, exitCodeIn } from "../../web/dosbox_conf.mjs";
import {
  KEY, SKIP, SOURCE_DIR, WasmPc, failOnEmulatorErrors, missingForWasmPc, readBuildFile, vgaFont,
} from "./wasm_pc.mjs";
import {
  PositionReader, ROWS, HELP_TEXT, bannerOf, cellsThatDiffer, fileLines, renderedRows, rowsOf,
} from "./screen.mjs";

const SAMPLE = path.join(SOURCE_DIR, "examples/zav.nfo");
const FIRST_PAGE = 800;  // the scroll position with the banner in the top row

function expectEqual(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

// The scroll-in on the simulated PC: the positions of its frames from the first move to 800.
function simulatedScrollIn(buildDir, text) {
  const folder = mkdtempSync(path.join(tmpdir(), "zav-wasm-sim-"));
  try {
    writeFileSync(path.join(folder, "zav.nfo"), text);
    writeFileSync(path.join(folder, "keys.txt"), "6000 down esc\n6100 up esc\n");
    const log = path.join(folder, "scroll.txt");
    const run = spawnSync(path.join(buildDir, "zav-sim"), ["--dir", folder, "--keys",
      path.join(folder, "keys.txt"), "--log-scroll", log, "--max-seconds", "30"]);
    if (run.status !== 0) throw new Error(`zav-sim failed: ${run.stderr}`);
    const positions = [];
    for (const line of readFileSync(log, "utf8").trim().split("\n")) {
      const [, , start, preset] = line.split(" ").map(Number);
      const position = Math.floor(start / 80) * 16 + preset;
      if (position !== 0 && position !== positions.at(-1)) positions.push(position);
      if (position === FIRST_PAGE) break;
    }
    return positions;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A DOS page with a different picture on every row, so that every scroll position can be told
// apart while the program's memory above the text scrolls by. No line end after the last line:
// the cursor stays in a row of text, not alone (and blinking) in an empty one. The last line
// ends in READY, which the console output shows once the page is complete.
const READY = "(page ready)";

function fillText() {
  const lines = [];
  for (let i = 0; i < 30; i += 1) {
    const bar = "\xdb\xb1\xb0"[i % 3].repeat(20 + 2 * i);
    lines.push(`${String(i).padStart(2, "0")} ${bar} row ${i}`);
  }
  return Buffer.from(`${lines.join("\r\n")} ${READY}`, "latin1");
}

// Loudness of what the emulator plays from now on: {rms, peak} so far.
function loudness(pc) {
  const meter = { sum: 0, count: 0, peak: 0 };
  pc.soundListeners.push((samples) => {
    for (const sample of samples) {
      meter.sum += sample * sample;
      meter.peak = Math.max(meter.peak, Math.abs(sample));
    }
    meter.count += samples.length;
  });
  return () => ({ rms: Math.sqrt(meter.sum / Math.max(1, meter.count)), peak: meter.peak });
}

// The sample: the scroll-in frame by frame as on the simulated PC, the first page pixel for
// pixel, music that is not silent, Esc ending with 0, and the DOS screen given back as it was.
async function testBrowse(backend, buildDir) {
  const zav = readBuildFile(buildDir, "ZAV.COM");
  const text = readFileSync(SAMPLE);
  const font = await vgaFont(buildDir);
  // The console output reaches the test a line at a time: "echo.>NUL" ends the fill page's
  // last line there without touching the screen. After the program, PROBE WAIT holds the screen
  // still until a key; then the exit code goes out on the console.
  const autoexec = ["type FILL.TXT", "echo.>NUL", "PROBE WAIT",
    ...exitCodeLines("ZAV", ">RC.TXT"), "PROBE WAIT", "type RC.TXT"];
  const pc = await WasmPc.start(backend, autoexec, {
    "ZAV.COM": zav, "PROBE.COM": readBuildFile(buildDir, "PROBE.COM"), "ZAV.NFO": text,
    "FILL.TXT": fillText(),
  });
  try {
    await pc.waitForStdout(new RegExp(READY.replace(/[()]/g, "\\$&")));
    await pc.waitEmulated(0.3);  // frames come only on a change: this one is the page at rest
    const before = rowsOf(pc.frame);
    const dots = pc.frame.width / 80;
    const lines = [bannerOf(readBuildFile(buildDir, "ZAV-UNPACKED.COM")), HELP_TEXT, ...fileLines(text)];
    const page = renderedRows(lines.slice(0, ROWS), font, dots);
    const reader = new PositionReader(before, page);
    const seen = [];
    let firstPage = false;
    let position = 0;
    pc.frameListeners.push((frame) => {
      const rows = rowsOf(frame);
      position = reader.position(rows);
      if (firstPage) return;
      if (position !== 0 && position !== seen.at(-1)) seen.push(position);
      firstPage = position === FIRST_PAGE && cellsThatDiffer(rows, page, dots).length === 0;
    });
    const sound = loudness(pc);
    await pc.key(KEY.space);
    await pc.until("the first page, pixel for pixel", () => firstPage);
    await pc.waitEmulated(2);
    const music = sound();
    await pc.key(KEY.esc);
    // The scroll-out ends on the DOS page and the program ends; PROBE WAIT then holds the screen
    // until a key. Spaces go in once the page has been back for a while (a space sent while the
    // program ends could reach PROBE WAIT at once), until the exit code comes out: the picture
    // at that moment is the one before `type` wrote anything.
    await pc.until("the scroll-out back at the DOS page", () => position === 0);
    await pc.waitEmulated(0.3);
    let after = null;
    const exitCode = pc.until("the exit code on the console", () => {
      const code = exitCodeIn(pc.stdout);
      if (code !== null && after === null) after = rowsOf(pc.frame);
      return code !== null && { code };
    });
    let ended = false;
    exitCode.then(() => { ended = true; }, () => { ended = true; });
    while (!ended) {
      await pc.key(KEY.space);
      await pc.waitEmulated(0.2);
    }
    expectEqual("exit code", (await exitCode).code, 0);
    const wanted = simulatedScrollIn(buildDir, text);
    console.log(`${backend}: ${pc.frame.width}x${pc.frame.height}, scroll-in ${seen.length} ` +
      `positions (simulated PC: ${wanted.length}); music rms ${music.rms.toFixed(4)}, peak ` +
      `${music.peak.toFixed(3)}`);
    expectEqual("scroll-in positions read from the frames (null: unreadable)", seen, wanted);
    if (music.rms < 0.005) throw new Error(`the music is silent: rms ${music.rms}`);
    const changed = cellsThatDiffer(after, before, dots);
    if (changed.length > 1) {  // the blinking cursor may differ in its own cell
      throw new Error(`the DOS screen was not given back; cells that differ: ${changed.slice(0, 20)}`);
    }
  } finally {
    await pc.stop();
  }
}

// No text file: the two lines on standard output and exit code 1.
async function testNoTextFile(backend, buildDir) {
  const pc = await WasmPc.start(backend, exitCodeLines("ZAV"),
    { "ZAV.COM": readBuildFile(buildDir, "ZAV.COM") });
  try {
    const [, code] = await pc.waitForStdout(/ZAV-EXIT (\d+)/);
    expectEqual("exit code", Number(code), 1);
    const message = "ZAV.NFO not found!\r\nNext time get your files from a proper BBS!\r\n";
    if (!pc.stdout.includes(message)) {
      throw new Error(`standard output lacks the message: ${JSON.stringify(pc.stdout.slice(-300))}`);
    }
  } finally {
    await pc.stop();
  }
}

const TESTS = { browse: testBrowse, no_text_file: testNoTextFile };

async function main() {
  const [name, backend, buildDir] = process.argv.slice(2);
  if (!TESTS[name] || !["dosbox", "dosboxX"].includes(backend) || !buildDir) {
    console.error(`usage: wasm_pc_test.mjs {${Object.keys(TESTS).join("|")}} ` +
      "{dosbox|dosboxX} BUILD_DIR");
    return 2;
  }
  const missing = missingForWasmPc();
  if (missing) {
    console.log(`SKIPPED: ${missing}`);
    return SKIP;
  }
  try {
    await TESTS[name](backend, path.resolve(buildDir));
  } catch (error) {
    console.log(`FAILED: ${error.message}`);
    return 1;
  }
  console.log("PASSED");
  return 0;
}

// The emulator keeps timers of its own: end the process when the test is done.
failOnEmulatorErrors();
process.exit(await main());
