// ZAV.COM on the WebAssembly DOSBox (or DOSBox-X) under Node: a second PC for the tests.
//
// The emulator runs in this process. Frames arrive as raw RGB only when the picture changes,
// audio as float samples at the mixer rate, console output as text. Every wait here is on one of
// those events, bounded by a timeout that only a fault reaches: emulated time is read from the
// audio samples, which keep coming at the mixer rate however slowly the emulator runs.

import { createRequire } from "node:module";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { DOSBOX_CONF, RUN_BATCH, runBatch } from "../../web/dosbox_conf.mjs";

export const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const EMULATORS_DIR = path.join(SOURCE_DIR, "web/node_modules/emulators/dist/");
export const SKIP = 77;

// Key codes of the emulator's keyboard interface.
export const KEY = { esc: 256, enter: 257, down: 264, up: 265, pgup: 266, pgdn: 267, space: 32 };

// The reason the wasm PC cannot run here, or null.
export function missingForWasmPc() {
  if (!existsSync(path.join(EMULATORS_DIR, "emulators.js"))) {
    return `the npm packages are missing (${EMULATORS_DIR}): run tools/install-deps.sh ` +
      "(npm ci in web/)";
  }
  return null;
}

let emulators = null;

function loadEmulators() {
  if (emulators === null) {
    createRequire(import.meta.url)(path.join(EMULATORS_DIR, "emulators.js"));
    emulators = globalThis.emulators;
    emulators.pathPrefix = EMULATORS_DIR;
  }
  return emulators;
}

export class WasmPc {
  // backend: "dosbox" or "dosboxX"; autoexec: the lines of the batch file run at start;
  // files: {NAME: Uint8Array} on drive C.
  static async start(backend, autoexec, files) {
    const init = [DOSBOX_CONF, { path: RUN_BATCH, contents: runBatch(autoexec) }];
    // A copy of each: the emulator takes the whole ArrayBuffer under a view, and a small Buffer
    // lies in Node's shared pool of 8 KB.
    for (const [name, contents] of Object.entries(files)) {
      init.push({ path: name, contents: new Uint8Array(contents) });
    }
    const library = loadEmulators();
    const ci = await (backend === "dosboxX" ? library.dosboxXNode(init) : library.dosboxNode(init));
    return new WasmPc(ci);
  }

  constructor(ci) {
    this.ci = ci;
    this.stdout = "";
    this.samples = 0;           // audio samples so far: the emulated clock
    this.frame = null;          // the latest picture: {width, height, rgb}
    this.frameCount = 0;
    this.frameListeners = [];
    this.soundListeners = [];
    this.waiters = new Set();
    this.rate = ci.soundFrequency();
    const events = ci.events();
    events.onStdout((text) => { this.stdout += text; this.wake(); });
    events.onFrame((rgb) => {
      if (rgb === null) return;
      this.frame = { width: ci.width(), height: ci.height(), rgb: rgb.slice() };
      this.frameCount += 1;
      for (const listener of this.frameListeners) listener(this.frame);
      this.wake();
    });
    events.onSoundPush((samples) => {
      this.samples += samples.length;
      for (const listener of this.soundListeners) listener(samples);
      this.wake();
    });
  }

  wake() {
    for (const check of [...this.waiters]) check();
  }

  // Resolves with the value `test` gives once it gives one (checked at every event), or fails
  // after `seconds` of wall time with `what` in the message.
  until(what, test, seconds = 60) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        reject(new Error(`${what}: not within ${seconds} s`));
      }, seconds * 1000);
      const check = () => {
        let value;
        try {
          value = test();
        } catch (error) {
          value = undefined;
          this.waiters.delete(check);
          clearTimeout(timer);
          reject(error);
          return;
        }
        if (value !== undefined && value !== null && value !== false) {
          this.waiters.delete(check);
          clearTimeout(timer);
          resolve(value);
        }
      };
      this.waiters.add(check);
      check();
    });
  }

  waitForStdout(pattern, seconds) {
    return this.until(`console output ${pattern}`, () => pattern.exec(this.stdout), seconds);
  }

  // Waits until `seconds` of emulated time have passed, read from the audio samples.
  waitEmulated(seconds, timeout = 60 + seconds * 10) {
    const target = this.samples + Math.round(seconds * this.rate);
    return this.until(`${seconds} emulated seconds`, () => this.samples >= target, timeout);
  }

  // Waits until the DOS side has created `name` on drive C (listing the drive at each emulated
  // tenth of a second: a failed read of a file that is not there would poison later reads).
  async waitForFile(name, seconds = 60) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
      const tree = await this.ci.fsTree();
      if ((tree.nodes || []).some((node) => node.name === name)) return;
      if (Date.now() > deadline) throw new Error(`${name} did not appear on drive C in ${seconds} s`);
      await this.waitEmulated(0.1);
    }
  }

  async readFile(name) {
    return Buffer.from(await this.ci.fsReadFile(name));
  }

  // Presses and releases a key, the release an emulated twentieth of a second later.
  async key(code) {
    this.ci.sendKeyEvent(code, true);
    await this.waitEmulated(0.05);
    this.ci.sendKeyEvent(code, false);
  }

  async stop() {
    await this.ci.exit().catch(() => {});
  }
}

// The VGA's 8x16 font (4096 bytes) as the emulated BIOS carries it, read by PROBE FONT in the
// WebAssembly DOSBox. DOSBox-X's BIOS carries the same bytes; it is not read there because a
// program ending with a redirected handle (PROBE FONT >FONT.BIN) now and then crashes DOSBox-X's
// wasm ("null function" in DOS_Terminate -> DOS_CloseFile).
export async function vgaFont(buildDir) {
  const pc = await WasmPc.start("dosbox", ["PROBE FONT >FONT.BIN", "echo done>DONE.TXT"],
    { "PROBE.COM": readBuildFile(buildDir, "PROBE.COM") });
  try {
    await pc.waitForFile("DONE.TXT");
    const font = await pc.readFile("FONT.BIN");
    if (font.length !== 4096) throw new Error(`PROBE FONT wrote ${font.length} bytes, not 4096`);
    return font;
  } finally {
    await pc.stop();
  }
}

// An error thrown inside the emulator ends the test with its message (Node would print the
// line of minified code it came from, megabytes long).
export function failOnEmulatorErrors() {
  const fail = (error) => {
    console.log(`FAILED: the emulator threw: ${error?.stack?.split("\n").slice(0, 4).join(" | ")}`);
    process.exit(1);
  };
  process.on("uncaughtException", fail);
  process.on("unhandledRejection", fail);
}

export function readBuildFile(buildDir, name) {
  const file = path.join(buildDir, name);
  if (!existsSync(file)) throw new Error(`${file} not found: build it first`);
  return readFileSync(file);
}
