// Tests of the assembled page (build/web) in headless Chromium.
//
//     node browser_test.mjs TEST BUILD_DIR
//
// Exit status 0 passed, 1 failed, 77 skipped (Chromium, the npm packages or the page missing).
// Every wait is on something the page shows, bounded by a timeout only a fault reaches: when the
// machine is busy the emulator runs in slow motion, and the waits simply take longer.

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { exitCodeLines } from "../../web/dosbox_conf.mjs";
import { handOver } from "../../web/text_handover.mjs";
import { Browser, missingForBrowser } from "./browser.mjs";
import { nativeMake } from "./native_make.mjs";
import { classify, decodePng, recordFrames } from "./page_frames.mjs";
import { dropFile, dropQuietly, quietly, quietlyUntil } from "./page_input.mjs";
import { countAudioContexts, soundPlaying, tapTheSound } from "./page_probes.mjs";
import {
  KEY, SKIP, SOURCE_DIR, WasmPc, failOnEmulatorErrors, missingForWasmPc, readBuildFile, vgaFont,
} from "./wasm_pc.mjs";
import { readZip } from "./zip_reader.mjs";
import { HELP_TEXT, ROWS, bannerOf, cellsThatDiffer, fileLines, renderedRows } from "./screen.mjs";

const SAMPLE = path.join(SOURCE_DIR, "examples/zav.nfo");
const WAIT = 120_000;  // milliseconds; reached only by a fault, however slow the machine
const STARTED = Date.now();
const DESKTOP = { width: 1400, height: 1000 };

// A line of progress, so that a failing run shows how far it came.
function step(what) {
  console.log(`[${((Date.now() - STARTED) / 1000).toFixed(1).padStart(5)} s] ${what}`);
}

// What the page's canvas shows, as RGB rows of the emulator's 640 pixels (drawn at whatever
// size), or null while it shows nothing of the emulator.
async function picture(page) {
  const shot = await page.evaluate(() => {
    if (document.body.dataset.state !== "running") return null;
    // Read through a copy made for reading, so that the page's own canvas stays as it is.
    const canvas = document.getElementById("screen");
    window.zavCopy ??= document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const copy = window.zavCopy;
    Object.assign(copy.canvas, { width: canvas.width, height: canvas.height });
    copy.drawImage(canvas, 0, 0);
    const image = copy.getImageData(0, 0, canvas.width, canvas.height);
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

const state = (page) => page.evaluate(() => document.body.dataset.state);

function waitForState(page, wanted) {
  return page.guard(page.waitForFunction((value) => document.body.dataset.state === value,
    { timeout: WAIT, polling: "mutation" }, wanted))
    .catch((error) => { throw new Error(`the state ${wanted}: ${error.message}`); });
}

function until(page, what, test, ...args) {
  return page.guard(page.waitForFunction(test, { timeout: WAIT, polling: 50 }, ...args))
    .catch((error) => { throw new Error(`${what}: ${error.message}`); });
}

async function expectedFirstPage(buildDir, font, text) {
  const lines = [bannerOf(readBuildFile(buildDir, "ZAV-UNPACKED.COM")), HELP_TEXT, ...fileLines(text)];
  return renderedRows(lines.slice(0, ROWS), font, 8);
}

// A new page on the site. Every wait in it goes through `guard`, which fails at once when a
// request leaves the page's origin (a player looking for its files on the network would
// otherwise only show as a wait that never ends). What the page says on its console is kept.
async function openPage(browser, { viewport = DESKTOP, beforeLoad = async () => {},
  until: wanted = "ready" } = {}) {
  const page = await browser.browser.newPage();
  const requests = [];
  const said = [];
  const ours = (url) => url.startsWith(browser.origin) || url.startsWith(`blob:${browser.origin}`) ||
    url.startsWith("data:");
  const leaked = new Promise((_, reject) => {
    page.on("request", (request) => {
      requests.push(request.url());
      if (!ours(request.url())) reject(new Error(`a request left the page's origin: ${request.url()}`));
    });
  });
  leaked.catch(() => {});
  page.on("console", (message) => said.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => said.push(`error: ${error.message}`));
  page.guard = (promise) => Promise.race([promise, leaked]);
  await page.evaluateOnNewDocument(tapTheSound);
  await page.evaluateOnNewDocument(countAudioContexts);
  await page.setViewport(viewport);
  await beforeLoad(page);
  await page.guard(page.goto(browser.origin, { waitUntil: "domcontentloaded", timeout: WAIT }));
  if (wanted !== null) await waitForState(page, wanted);
  return { page, requests, ours, said };
}

function notes(page) {
  return page.$$eval("#text-notes li", (items) => items.map((item) => item.textContent));
}

function keysEnabled(page) {
  return page.$$eval("#keys [data-key]", (keys) => keys.map((key) => !key.disabled));
}

function expectEqual(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

// The frames the page showed (recorded since `since`) between `from` and `to` that show the
// emulator's own console (its welcome box, a prompt) in the picture: none may.
async function expectNoConsoleFrames(page, frames, from, to, what) {
  const stage = await page.$eval("#stage", (element) => {
    const box = element.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  });
  const shown = frames.filter((frame) => frame.at >= from && frame.at <= to);
  const console = shown.filter((frame) => classify(decodePng(frame.png), stage) === "dos");
  if (console.length > 0) {
    throw new Error(`${what}: ${console.length} of ${shown.length} frames show the emulator's ` +
      `console, the first ${console[0].at - from} ms in`);
  }
  step(`${what}: ${shown.length} frames, none with the emulator's console`);
}

// The page on its own, with no network: the on-screen keys off until ZAV runs; from the click,
// the page's own black until the sample's first page comes, pixel for pixel, and from Esc until
// "ZAV ended." (never the emulator's console); music; the on-screen Down held scrolls. Started
// again, the music comes back with no other click, and an Esc pressed while the PC starts
// reaches ZAV. One audio context all along, nothing on the console, every request to the
// page's own origin.
async function testSample(browser, buildDir, font) {
  const { page, requests, ours, said } = await openPage(browser);
  expectEqual("notes on the sample", await notes(page),
    ["ZAV shows the first 123 lines of 80 characters: 1 line after the 123rd will not be shown."]);
  expectEqual("on-screen keys usable before the start", await keysEnabled(page),
    [false, false, false, false, false]);
  const firstPage = await expectedFirstPage(buildDir, font, readFileSync(SAMPLE));
  const since = Date.now();
  const stopRecording = await recordFrames(page, since);
  await page.click("#start");
  const clicked = Date.now() - since;
  await waitForState(page, "running");
  await untilPicture(page, "the first page, pixel for pixel",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);
  const shown = Date.now() - since;
  step("first page shown");
  expectEqual("on-screen keys usable while ZAV runs", await keysEnabled(page),
    [true, true, true, true, true]);

  await until(page, "music", soundPlaying);
  step("music heard");

  const down = await page.$('#keys [data-key="down"]');
  const box = await down.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await untilPicture(page, "the text scrolled on by the held Down button",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length > 0);
  await page.mouse.up();
  step("scrolled on with the Down button held");

  const esc = Date.now() - since;
  await page.keyboard.press("Escape");
  await waitForState(page, "ended");
  const ended = Date.now() - since;
  expectEqual("the end", await page.$eval("#ended-text", (e) => e.textContent), "ZAV ended.");
  step("ended with 0");
  const frames = await stopRecording();
  await expectNoConsoleFrames(page, frames, clicked, shown, "from the click to the first page");
  await expectNoConsoleFrames(page, frames, esc, ended, "from Esc to the end");

  await page.click("#again");
  await untilPicture(page, "the first page after starting again",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);
  await until(page, "music after starting again", soundPlaying);
  step("started again, music heard");
  await page.keyboard.press("Escape");
  await waitForState(page, "ended");

  await page.click("#again");
  expectEqual("the state when Esc is pressed", await state(page), "starting");
  await page.keyboard.press("Escape");
  await waitForState(page, "running");
  await waitForState(page, "ended");
  step("an Esc pressed while the PC started ended ZAV");

  expectEqual("audio contexts made", await page.evaluate(() => window.zavAudio.made), 1);
  expectEqual("console lines", said, []);
  expectEqual("requests that left the page's origin", requests.filter((url) => !ours(url)), []);
  const fromPage = browser.foreign.filter((request) => request.includes(browser.origin));
  expectEqual("requests from the page that reached the proxy", fromPage, []);
  console.log(`${requests.length} requests, all to ${browser.origin}; the browser's own ` +
    `attempts to go out, refused: ${browser.foreign.length}`);
}

// A text with LF line ends chosen in the page: it is the text shown, its line ends turned into
// CR LF, and the page says what of it will not be shown; a file dropped on the page replaces it,
// named as the text shown and with its own notes.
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
    await until(page, "the chosen file named",
      () => document.getElementById("text-name").textContent === "linux.nfo");
    expectEqual("notes on the chosen text", await notes(page), [
      "Its 130 line ends (LF only, as saved on Linux or macOS) were turned into CR LF, which " +
        "ZAV needs.",
      "ZAV shows the first 123 lines of 80 characters: 7 lines after the 123rd and 20 " +
        "characters past the 80th in 1 line will not be shown.",
    ]);
    const firstPage = await expectedFirstPage(buildDir, font, Buffer.from(handOver(text).bytes));
    await page.click("#start");
    await untilPicture(page, "the chosen text's first page, pixel for pixel",
      (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);
    step("the chosen text shown");

    // A file dropped on the page takes the place of the one running.
    await page.evaluate(() => {
      const drop = new DataTransfer();
      drop.items.add(new File(["dropped\nwith LF\n"], "dropped.nfo"));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: drop, bubbles: true }));
    });
    await waitForState(page, "ready");
    expectEqual("the text named after a drop", await page.$eval("#text-name", (e) => e.textContent),
      "dropped.nfo");
    expectEqual("the file the chooser holds after a drop", await page.$eval("#file",
      (e) => e.files.length), 0);
    expectEqual("notes on the dropped text", await notes(page),
      ["Its 2 line ends (LF only, as saved on Linux or macOS) were turned into CR LF, which ZAV " +
        "needs."]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Where the picture and the buttons are, and how large the picture is drawn in device pixels
// (to a tenth: the browser lays out in 1/64 of a CSS pixel, which at 3 device pixels a CSS pixel
// leaves a whole number of device pixels up to 3/64 off).
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { left, top, right, bottom } = element.getBoundingClientRect();
      return { left, top, right, bottom };
    };
    const picture = box(document.getElementById("screen"));
    const device = (at) => Math.round(at * devicePixelRatio * 10) / 10;
    return {
      device: [device(picture.right - picture.left), device(picture.bottom - picture.top)],
      pageCorner: [device(picture.left + scrollX), device(picture.top + scrollY)],
      picture,
      keys: [...document.querySelectorAll("#keys button")].map(box),
      window: { right: innerWidth, bottom: innerHeight },
      label: document.getElementById("start-label").textContent,
    };
  });
}

const inWindow = (box, window) => box.left >= 0 && box.top >= 0 &&
  box.right <= window.right + 0.01 && box.bottom <= window.bottom + 0.01;

// On a desktop and on a phone held either way: the picture at its scale (a whole number of
// device pixels a pixel where it is at least its own size in CSS pixels, else a multiple of 1/8:
// every character cell alike) on whole device pixels, the buttons below it or beside it, and
// after the click the picture and every button inside the window. Full screen takes both, and
// its button says how to leave it.
const VIEWPORTS = [
  { name: "desktop", viewport: DESKTOP, scale: 2, beside: false, label: "Click to start" },
  { name: "phone held sideways", viewport: { width: 844, height: 390, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true, isLandscape: true }, scale: 23 / 8, beside: true,
  label: "Tap to start" },
  { name: "phone held upright", viewport: { width: 390, height: 844, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true }, scale: 14 / 8, beside: false, label: "Tap to start" },
];

async function testLayout(browser) {
  for (const { name, viewport, scale, beside, label } of VIEWPORTS) {
    const { page } = await openPage(browser, { viewport });
    const ready = await layout(page);
    expectEqual(`${name}: the picture in device pixels`, ready.device, [640 * scale, 400 * scale]);
    const offGrid = ready.pageCorner.filter((at) => at !== Math.round(at));
    expectEqual(`${name}: the picture's corner off whole device pixels`, offGrid, []);
    expectEqual(`${name}: the start's words`, ready.label, label);
    const placed = ready.keys.every((key) => beside ? key.left >= ready.picture.right
      : key.top >= ready.picture.bottom);
    expectEqual(`${name}: the buttons ${beside ? "beside" : "below"} the picture`, placed, true);
    await page.click("#start");
    const started = await layout(page);
    const outside = [started.picture, ...started.keys].filter((box) => !inWindow(box, started.window));
    expectEqual(`${name}: picture and buttons outside the window after the click`, outside, []);
    step(`${name}: ${started.device.join(" x ")} device pixels, all in the window`);
    await page.close();
  }

  const { page } = await openPage(browser);
  // The button's words change with the fullscreenchange event, which follows the element.
  await page.click("#fullscreen");
  await until(page, "full screen", () => document.fullscreenElement !== null &&
    document.getElementById("fullscreen").textContent !== "Full screen");
  const full = await page.evaluate(() => ({
    element: document.fullscreenElement.id,
    holds: ["screen", "keys"].every((id) =>
      document.fullscreenElement.contains(document.getElementById(id))),
    button: document.getElementById("fullscreen").textContent,
  }));
  expectEqual("in full screen", full, { element: "player", holds: true, button: "Leave full screen" });
  const inFull = await layout(page);
  const outside = [inFull.picture, ...inFull.keys].filter((box) => !inWindow(box, inFull.window));
  expectEqual("picture and buttons outside the screen", outside, []);
  await page.click("#fullscreen");
  await until(page, "full screen left, its button back to its words", () =>
    document.fullscreenElement === null &&
    document.getElementById("fullscreen").textContent === "Full screen");
  step("full screen takes the picture and the buttons, and is left by its button");
}

// Loaded at 200 KB/s: the start can be clicked at once, while the emulator loads; the page then
// counts the emulator's kilobytes up to their whole, and starts by itself once they are in,
// showing the sample's first page with no other click, and nothing of the emulator's console.
async function testSlowLoad(browser, buildDir, font) {
  const folder = path.join(buildDir, "web/emulators");
  const total = Math.round((statSync(path.join(folder, "wdosbox.js")).size +
    statSync(path.join(folder, "wdosbox.wasm")).size) / 1024).toLocaleString("en");
  const since = Date.now();
  let stopRecording = null;
  const { page } = await openPage(browser, {
    until: "loading",
    beforeLoad: async (opened) => {
      await opened.emulateNetworkConditions({ download: 200 * 1024, upload: 200 * 1024, latency: 0 });
      stopRecording = await recordFrames(opened, since);
    },
  });
  await page.click("#start");
  const clicked = Date.now() - since;
  expectEqual("the state after a click while loading", await state(page), "starting");
  const counted = (text) => Number(new RegExp(`^Loading the PC: ([\\d,]+) of ${total} KB$`)
    .exec(text)?.[1].replace(/,/g, "") ?? -1);
  const progress = () => page.$eval("#progress", (e) => e.textContent);
  await until(page, "the kilobytes loaded, counted", (pattern) =>
    new RegExp(pattern).test(document.getElementById("progress").textContent),
  `^Loading the PC: [1-9][\\d,]* of ${total} KB$`);
  const first = counted(await progress());
  await until(page, "more kilobytes counted", (before, pattern) => {
    const match = new RegExp(pattern).exec(document.getElementById("progress").textContent);
    return match === null || Number(match[1].replace(/,/g, "")) > before;
  }, first, `^Loading the PC: ([\\d,]+) of ${total} KB$`);
  step(`progress: ${first} KB, then ${await progress()}`);
  const firstPage = await expectedFirstPage(buildDir, font, readFileSync(SAMPLE));
  await untilPicture(page, "the first page, pixel for pixel, with no other click",
    (rows) => cellsThatDiffer(rows, firstPage, 8).length === 0);
  const shown = Date.now() - since;
  step(`first page shown ${((shown - clicked) / 1000).toFixed(1)} s after the click`);
  await expectNoConsoleFrames(page, await stopRecording(), clicked, shown,
    "from the click to the first page");
}

// Downloads what the link gives into `folder`: its name and bytes.
async function download(browser, page, selector, folder) {
  browser.downloads ??= await browser.browser.target().createCDPSession();
  const session = browser.downloads;
  await session.send("Browser.setDownloadBehavior",
    { behavior: "allow", downloadPath: folder, eventsEnabled: true });
  const begun = new Promise((resolve) => session.once("Browser.downloadWillBegin", resolve));
  const done = new Promise((resolve, reject) => {
    const progress = (event) => {
      if (event.state === "inProgress") return;
      session.off("Browser.downloadProgress", progress);
      if (event.state === "completed") resolve();
      else reject(new Error(`the download of ${selector}: ${event.state}`));
    };
    session.on("Browser.downloadProgress", progress);
  });
  await page.click(selector);
  const { suggestedFilename } = await page.guard(begun);
  await page.guard(done);
  return { name: suggestedFilename, bytes: readFileSync(path.join(folder, suggestedFilename)) };
}

// ZAV.COM and its text on the WebAssembly DOSBox under Node, Esc pressed once the text has had
// time to scroll in: the exit code.
async function exitCodeOf(program, text) {
  const pc = await WasmPc.start("dosbox", exitCodeLines("ZAV"), { "ZAV.COM": program, "ZAV.NFO": text });
  try {
    await pc.waitEmulated(5);
    await pc.key(KEY.esc);
    const [, code] = await pc.waitForStdout(/ZAV-EXIT (\d+)/);
    return Number(code);
  } finally {
    await pc.stop();
  }
}

function makeStatus(page) {
  return page.evaluate(() => ({
    status: document.getElementById("make-status").textContent,
    facts: [...document.querySelectorAll("#make-facts li")].map((item) => item.textContent),
    tune: document.getElementById("tune-name").textContent,
    program: document.getElementById("get-com").href,
  }));
}

// "Make your own": a tune dropped before the page has had a click is made (the page showing it
// at work, the status counting while the worker packs) and waits for the start button, which
// then plays it; a module dragged in once the page has had a click runs at once and is heard.
// What the page offers for download is zav-make's ZAV.COM and ZAV.NFO for the same module and
// text byte for byte, and a .zip of both, and the program runs to exit code 0. A refused
// tune shows zav-make's message and leaves the program as it was, also when it follows a tune
// still being made.
async function testMakeOwn(browser, buildDir) {
  const work = mkdtempSync(path.join(tmpdir(), "zav-make-own-"));
  try {
    const text = Buffer.from("a text\tsaved on Linux, café\n", "utf8");
    const lantern = path.join(work, "lantern.rad");
    const compose = spawnSync(path.join(buildDir, "zav-compose"),
      [path.join(SOURCE_DIR, "tests/tunes/lantern.tune"), "-o", lantern], { encoding: "utf8" });
    if (compose.status !== 0) throw new Error(`zav-compose: ${compose.stderr}`);
    const carried = readFileSync(path.join(SOURCE_DIR, "assets/zav.tune"));

    const { page, requests, ours, said } = await openPage(browser, { until: null });
    await quietlyUntil(page, "the page ready", 'document.body.dataset.state === "ready"');
    expectEqual("the panel hidden", await quietly(page, 'document.getElementById("make").hidden'),
      false);
    await dropQuietly(page, "#drop", { name: "linux.nfo", bytes: text });
    await quietlyUntil(page, "the dropped text taken",
      'document.getElementById("text-name").textContent === "linux.nfo"');
    await quietly(page, `window.statuses = [];
      new MutationObserver(() => statuses.push(document.getElementById("make-status").textContent))
        .observe(document.getElementById("make-status"), { childList: true, characterData: true,
          subtree: true })`);
    await dropQuietly(page, "#make", { name: "zav.tune", bytes: carried });
    await quietlyUntil(page, "the start button offering the made ZAV.COM", `
      document.body.dataset.state === "ready" &&
      document.getElementById("start-text").textContent === "linux.nfo, with zav.tune"`);
    const quiet = await quietly(page, `({ clicked: navigator.userActivation.hasBeenActive,
      running: window.zav.ci !== null, statuses })`);
    expectEqual("clicked or running before the start", [quiet.clicked, quiet.running], [false, false]);
    const counted = new Set(quiet.statuses.filter((line) => line.startsWith("Making ZAV.COM")));
    if (counted.size < 2 || !quiet.statuses.at(-1).startsWith("Made ZAV.COM with zav.tune")) {
      throw new Error(`the status while making: ${JSON.stringify(quiet.statuses)}`);
    }
    step(`made without a click (${quiet.statuses.at(-1)}), the status counting ${counted.size} times`);
    await page.click("#start");
    await waitForState(page, "running");
    await until(page, "the made tune after the start button", soundPlaying);
    step("heard after the start button");

    const dropped = Date.now();
    await dropFile(page, "#make", lantern);
    await waitForState(page, "starting");
    await waitForState(page, "running");
    await until(page, "the dropped module", soundPlaying);
    const heard = Date.now() - dropped;
    const made = await makeStatus(page);
    expectEqual("the tune", made.tune, "lantern.rad");
    step(`a module dropped after a click heard ${(heard / 1000).toFixed(2)} s after the drop ` +
      `(${made.status})`);

    const com = await download(browser, page, "#get-com", work);
    const nfo = await download(browser, page, "#get-nfo", work);
    const zip = await download(browser, page, "#get-zip", work);
    expectEqual("the names downloaded", [com.name, nfo.name, zip.name], ["ZAV.COM", "ZAV.NFO", "zav.zip"]);
    const textFile = path.join(work, "linux.nfo");
    writeFileSync(textFile, text);
    const native = nativeMake(buildDir, lantern, work, textFile);
    expectEqual("ZAV.COM as zav-make makes it", Buffer.compare(com.bytes, native.program), 0);
    expectEqual("ZAV.NFO as zav-make --text hands it over", Buffer.compare(nfo.bytes, native.text), 0);
    const unzipped = readZip(zip.bytes);
    expectEqual("the .zip", [unzipped.badCrc, ...unzipped.entries.map(({ name, bytes }) =>
      [name, bytes.toString("base64")])], [null, ["ZAV.COM", com.bytes.toString("base64")],
      ["ZAV.NFO", nfo.bytes.toString("base64")]]);
    expectEqual("the downloaded ZAV.COM's exit code", await exitCodeOf(com.bytes, nfo.bytes), 0);
    step(`downloads: ZAV.COM ${com.bytes.length} bytes and ZAV.NFO as zav-make's, the .zip of ` +
      "both; exit code 0");

    const big = Buffer.from(Array.from({ length: 500 }, (_, i) => `text "${i} ${"a".repeat(70)}"\n`)
      .join("") + readFileSync(path.join(SOURCE_DIR, "tests/tunes/lantern.tune"), "latin1"));
    const oldVersion = Buffer.from(readFileSync(lantern));
    oldVersion[16] = 0x20;
    const refusals = [
      { name: "faulty.tune", bytes: Buffer.from("order 0\npattern 0\n  0 0 H-4\n") },
      { name: "old.rad", bytes: oldVersion },
      { name: "song.mp3", bytes: Buffer.from([0xff, 0xfb, 0x90, 0x00, 0x49, 0x44, 0x33]) },
      { name: "big.tune", bytes: big },
    ];
    for (const [i, refused] of refusals.entries()) {
      writeFileSync(path.join(work, refused.name), refused.bytes);
      const { message } = nativeMake(buildDir, path.join(work, refused.name), work);
      // The first follows a tune still being made, which must not be made.
      await dropQuietly(page, "#make", ...(i === 0 ? [{ name: "zav.tune", bytes: carried }] : []),
        refused);
      await until(page, `the refusal of ${refused.name}`, (name) =>
        document.getElementById("make-status").textContent.startsWith("Refused") &&
        document.querySelector("#make-facts .refused")?.textContent.startsWith(`${name}:`),
      refused.name);
      const shown = await makeStatus(page);
      expectEqual(`the page after ${refused.name}`, shown, {
        status: "Refused; the tune stays lantern.rad:", facts: [message], tune: "lantern.rad",
        program: made.program,
      });
    }
    step(`${refusals.length} tunes refused with zav-make's message, the program kept`);

    expectEqual("console lines", said, []);
    expectEqual("requests that left the page's origin", requests.filter((url) => !ours(url)), []);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const TESTS = {
  sample: testSample, chosen_file: testChosenFile, layout: testLayout, slow_load: testSlowLoad,
  make_own: testMakeOwn,
};

async function main() {
  const [name, buildDir] = process.argv.slice(2);
  if (!TESTS[name] || !buildDir) {
    console.error(`usage: browser_test.mjs {${Object.keys(TESTS).join("|")}} BUILD_DIR`);
    return 2;
  }
  const build = path.resolve(buildDir);
  const missing = missingForWasmPc() || missingForBrowser(path.join(build, "web")) ||
    (name === "make_own" && !existsSync(path.join(build, "web/zav_make.wasm")) &&
      "the page has no maker: emscripten not installed (tools/install-deps.sh)");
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
