// Tests of the assembled page (build/web) in headless Chromium.
//
//     node browser_test.mjs TEST BUILD_DIR
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium, the npm packages or the page missing).
// Every wait is on something the page shows, bounded by a timeout only a fault reaches: when the
// machine is busy the emulator runs in slow motion, and the waits simply take longer.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { handOver } from "../../web/text_handover.mjs";
import { Browser, missingForBrowser } from "./browser.mjs";
import {
  SKIP, SOURCE_DIR, failOnEmulatorErrors, missingForWasmPc, readBuildFile, vgaFont,
} from "./wasm_pc.mjs";
import { HELP_TEXT, ROWS, bannerOf, cellsThatDiffer, fileLines, renderedRows } from "./screen.mjs";
import { readFileSync } from "node:fs";

const SAMPLE = path.join(SOURCE_DIR, "examples/zav.nfo");
const WAIT = 120_000;  // milliseconds; reached only by a fault, however slow the machine
const STARTED = Date.now();

// A line of progress, so that a failing run shows how far it came.
function step(what) {
  console.log(`[${((Date.now() - STARTED) / 1000).toFixed(1).padStart(5)} s] ${what}`);
}

// Picks up, in the page, the loudness of what the emulator's audio worklet plays.
function tapTheSound() {
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (this instanceof AudioWorkletNode && target instanceof AudioDestinationNode) {
      const analyser = this.context.createAnalyser();
      connect.call(this, analyser);
      window.zavSoundTap = analyser;
    }
    return connect.call(this, target, ...rest);
  };
}

// The page's picture as RGB rows of 640 pixels (the emulator's own frame, not the scaled one),
// or null before the emulator's first frame.
async function picture(page) {
  const shot = await page.evaluate(async () => {
    const image = await window.zav.ci?.screenshot().catch(() => null);
    if (!image) return null;
    let text = "";
    for (let i = 0; i < image.data.length; i += 4) {
      text += String.fromCharCode(image.data[i], image.data[i + 1], image.data[i + 2]);
    }
    return { width: image.width, height: image.height, data: btoa(text) };
  });
  if (shot === null) return null;
  const { width, height, data } = shot;
  const rgb = Buffer.from(data, "base64");
  const rows = [];
  for (let y = 0; y < height; y += 1) rows.push(rgb.subarray(y * width * 3, (y + 1) * width * 3));
  return rows;
}

function nextFrame(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
}

// Waits until the page's picture passes `test` (checked once a display frame).
function untilPicture(page, what, test) {
  return page.guard(untilPictureUnguarded(page, what, test));
}

async function untilPictureUnguarded(page, what, test) {
  const deadline = Date.now() + WAIT;
  let rows = await picture(page);
  while (rows === null || !test(rows)) {
    if (Date.now() > deadline) throw new Error(`${what}: not within ${WAIT / 1000} s`);
    await nextFrame(page);
    rows = await picture(page);
  }
  return rows;
}

function waitForState(page, state) {
  return page.guard(page.waitForFunction((wanted) => document.body.dataset.state === wanted,
    { timeout: WAIT, polling: "mutation" }, state));
}

async function expectedFirstPage(buildDir, font, text) {
  const lines = [bannerOf(readBuildFile(buildDir, "ZAV-UNPACKED.COM")), HELP_TEXT, ...fileLines(text)];
  return renderedRows(lines.slice(0, ROWS), font, 8);
}

// A new page on the site. Every wait in it goes through `guard`, which fails at once when a
// request leaves the page's origin (a player looking for its files on the network would
// otherwise only show as a wait that never ends).
async function openPage(browser) {
  const page = await browser.browser.newPage();
  const requests = [];
  const ours = (url) => url.startsWith(browser.origin) || url.startsWith(`blob:${browser.origin}`) ||
    url.startsWith("data:");
  const leaked = new Promise((_, reject) => {
    page.on("request", (request) => {
      requests.push(request.url());
      if (!ours(request.url())) reject(new Error(`a request left the page's origin: ${request.url()}`));
    });
  });
  leaked.catch(() => {});
  page.guard = (promise) => Promise.race([promise, leaked]);
  await page.evaluateOnNewDocument(tapTheSound);
  await page.setViewport({ width: 1400, height: 1000 });
  await page.guard(page.goto(browser.origin));
  await waitForState(page, "ready");
  return { page, requests, ours };
}

async function startAndShowFirstPage(page, firstPage) {
  await page.click("#start");
  await waitForState(page, "running");
  await untilPicture(page, "the first page, pixel for pixel",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);
}

function notes(page) {
  return page.$$eval("#text-notes li", (items) => items.map((item) => item.textContent));
}

function expectEqual(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

// The page on its own, with no network: the sample's first page pixel for pixel, music that is
// not silent, the on-screen Down held scrolls, Esc ends with 0 and it starts again; every
// request went to the page's own origin.
async function testSample(browser, buildDir, font) {
  const { page, requests, ours } = await openPage(browser);
  expectEqual("notes on the sample", await notes(page),
    ["ZAV shows the first 123 lines of 80 characters: 1 line after the 123rd will not be shown."]);
  const firstPage = await expectedFirstPage(buildDir, font, readFileSync(SAMPLE));
  await startAndShowFirstPage(page, firstPage);
  step("first page shown");

  await page.guard(page.waitForFunction(() => {
    const tap = window.zavSoundTap;
    if (!tap) return false;
    const samples = new Float32Array(tap.fftSize);
    tap.getFloatTimeDomainData(samples);
    return samples.some((sample) => Math.abs(sample) > 0.02);
  }, { timeout: WAIT, polling: "raf" }));
  step("music heard");

  const down = await page.$('#keys [data-key="down"]');
  const box = await down.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await untilPicture(page, "the text scrolled on by the held Down button",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length > 0);
  await page.mouse.up();
  step("scrolled on with the Down button held");

  await page.keyboard.press("Escape");
  await waitForState(page, "ended");
  expectEqual("the end", await page.$eval("#ended-text", (e) => e.textContent),
    "ZAV ended.");
  step("ended with 0");
  await page.click("#again");
  await waitForState(page, "running");
  await untilPicture(page, "the first page after starting again",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);

  expectEqual("requests that left the page's origin", requests.filter((url) => !ours(url)), []);
  const fromPage = browser.foreign.filter((request) => request.includes(browser.origin));
  expectEqual("requests from the page that reached the proxy", fromPage, []);
  console.log(`${requests.length} requests, all to ${browser.origin}; the browser's own ` +
    `attempts to go out, refused: ${browser.foreign.length}`);
}

// A text with LF line ends chosen in the page: it is the text shown, its line ends turned into
// CR LF, and the page says what of it will not be shown; a file dropped on the page replaces it.
async function testChosenFile(browser, buildDir, font) {
  const lines = Array.from({ length: 130 }, (_, i) => `line ${i + 1} of a text saved on Linux`);
  lines[2] = `${"0123456789".repeat(10)}`;  // 100 characters: 20 past the 80th
  const text = Buffer.from(lines.join("\n") + "\n", "latin1");
  const folder = mkdtempSync(path.join(tmpdir(), "zav-chosen-"));
  try {
    const file = path.join(folder, "linux.nfo");
    writeFileSync(file, text);
    const { page } = await openPage(browser);
    const input = await page.$("#file");
    await input.uploadFile(file);
    await page.guard(page.waitForFunction(
      () => document.getElementById("text-name").textContent === "linux.nfo",
      { timeout: WAIT }));
    expectEqual("notes on the chosen text", await notes(page), [
      "Its 130 line ends (LF only, as saved on Linux or macOS) were turned into CR LF, which " +
        "ZAV needs.",
      "ZAV shows the first 123 lines of 80 characters: 7 lines after the 123rd and 20 " +
        "characters past the 80th in 1 line will not be shown.",
    ]);
    const firstPage = await expectedFirstPage(buildDir, font, Buffer.from(handOver(text).bytes));
    await startAndShowFirstPage(page, firstPage);
    step("the chosen text shown");

    // A file dropped on the page takes the place of the one running.
    await page.evaluate(() => {
      const drop = new DataTransfer();
      drop.items.add(new File(["dropped\r\n"], "dropped.nfo"));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: drop, bubbles: true }));
    });
    await waitForState(page, "ready");
    expectEqual("the text after a drop", await page.$eval("#text-name", (e) => e.textContent),
      "dropped.nfo");
    expectEqual("notes on a text shown whole", await notes(page), []);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const TESTS = { sample: testSample, chosen_file: testChosenFile };

async function main() {
  const [name, buildDir] = process.argv.slice(2);
  if (!TESTS[name] || !buildDir) {
    console.error(`usage: browser_test.mjs {${Object.keys(TESTS).join("|")}} BUILD_DIR`);
    return 2;
  }
  const build = path.resolve(buildDir);
  const missing = missingForWasmPc() || missingForBrowser(path.join(build, "web"));
  if (missing) {
    console.log(`SKIPPED: ${missing}`);
    return SKIP;
  }
  let browser = null;
  try {
    const font = await vgaFont(build);
    browser = await Browser.open(path.join(build, "web"));
    await TESTS[name](browser, build, font);
  } catch (error) {
    console.log(`FAILED: ${error.message}`);
    return 1;
  } finally {
    if (browser) await browser.close();
  }
  console.log("PASSED");
  return 0;
}

failOnEmulatorErrors();
process.exit(await main());
