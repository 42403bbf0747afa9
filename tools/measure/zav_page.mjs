// Measures the web page as people use it, in headless Chromium (figures for notes, not a test).
//
//     node tools/measure/zav_page.mjs [BUILD_DIR] [--restarts N] [--kbps N] [--only PARTS]
//                                     [--tunes FILE,FILE]
//
// PARTS, comma-separated (default all): viewports (the picture and the buttons on a desktop and
// on a phone held both ways), fullscreen (what goes full screen), restarts (audio contexts and
// console lines over N starts, default 16), start (what the picture shows from the click to the
// text and from Esc to the end, frame by frame; an Esc pressed during the start-up), slow (the
// page loaded at N kilobytes a second, default 200: when it can be started, whether an early
// click is kept, how long the picture stays without a sign of progress), make (tunes dropped on
// "Make your own" one after the other, default assets/zav.tune and tests/tunes/lantern.tune, the
// first on a fresh page: how long from the drop until ZAV.COM is made, its text shows and the
// tune is heard, and the longest the page went without drawing a frame while it was made).
import path from "node:path";
import { Browser, missingForBrowser } from "../../tests/web/browser.mjs";
import { classify, decodePng, recordFrames } from "../../tests/web/page_frames.mjs";
import { dropFile, quietly } from "../../tests/web/page_input.mjs";
import { countAudioContexts, soundPlaying, tapTheSound } from "../../tests/web/page_probes.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1] : fallback;
};
const RESTARTS = Number(option("--restarts", 16));
const KBPS = Number(option("--kbps", 200));
const PARTS = option("--only", "viewports,fullscreen,restarts,start,slow,make").split(",");
const SOURCE = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const TUNES = option("--tunes", `${SOURCE}/assets/zav.tune,${SOURCE}/tests/tunes/lantern.tune`)
  .split(",").map((tune) => path.resolve(tune));
const BUILD = path.resolve(args[0] || "build");
const SITE = path.join(BUILD, "web");
const DESKTOP = { width: 1400, height: 1000 };
const VIEWPORTS = [
  { name: "desktop 1400x1000", ...DESKTOP },
  { name: "phone landscape 844x390 @3", width: 844, height: 390, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true, isLandscape: true },
  { name: "phone portrait 390x844 @3", width: 390, height: 844, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true },
];
const WAIT = 120_000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seconds = (ms) => (Number.isNaN(ms) ? "none" : `${(ms / 1000).toFixed(2)} s`);

async function openPage(browser, viewport = DESKTOP) {
  const page = await browser.browser.newPage();
  const console = [];
  page.on("console", (message) => console.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => console.push(`page error: ${error.message}`));
  await page.evaluateOnNewDocument(countAudioContexts);
  await page.evaluateOnNewDocument(tapTheSound);
  await page.setViewport(viewport);
  return { page, console };
}

const state = (page) => page.evaluate(() => document.body.dataset.state);
const waitForState = (page, wanted) => page.waitForFunction(
  (value) => document.body.dataset.state === value, { timeout: WAIT, polling: 50 }, wanted);

// Waits until ZAV's text shows in the picture (read off screenshots of the page).
async function untilText(page) {
  const picture = await rect(page, "#stage");
  const deadline = Date.now() + WAIT;
  while (Date.now() < deadline) {
    const shot = Buffer.from(await page.screenshot({ type: "png" }));
    if (classify(decodePng(shot), picture) === "text") return;
    await sleep(100);
  }
  throw new Error("ZAV's text never showed");
}

function rect(page, selector) {
  return page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  });
}

async function viewports(browser) {
  console.log("\n## Viewports (ready to start, and just after the click)");
  for (const viewport of VIEWPORTS) {
    const { page } = await openPage(browser, viewport);
    await page.goto(browser.origin);
    await waitForState(page, "ready");
    const measure = () => page.evaluate(() => {
      const box = (element) => element.getBoundingClientRect();
      const picture = box(document.getElementById("screen"));
      const keys = [...document.querySelectorAll("#keys button")].map(box);
      const top = Math.min(picture.top, ...keys.map((key) => key.top));
      const bottom = Math.max(picture.bottom, ...keys.map((key) => key.bottom));
      return {
        picture: [picture.width, picture.height],
        dpr: devicePixelRatio,
        span: bottom - top,
        outside: keys.filter((key) => key.bottom > innerHeight || key.top < 0).length +
          (picture.bottom > innerHeight || picture.top < 0 ? " and the picture" : ""),
        keysDisabled: [...document.querySelectorAll("#keys [data-key]")].every((key) => key.disabled),
        window: [innerWidth, innerHeight],
        start: document.getElementById("start").firstChild.textContent.trim(),
      };
    });
    const figures = await measure();
    await page.click("#start");
    await sleep(300);
    const started = await measure();
    const [width, height] = figures.picture;
    const device = [width * figures.dpr, height * figures.dpr].map((v) => Math.round(v * 10) / 10);
    const even = device[0] % 80 === 0 && device[1] % 50 === 0 ? "every cell alike" : "cells uneven";
    console.log(`${viewport.name}: picture ${width.toFixed(1)}x${height.toFixed(1)} CSS px ` +
      `(${device.join("x")} device px, ${(width / 640).toFixed(3)} of 640x400, ${even}); ` +
      `picture and buttons span ${figures.span.toFixed(0)} of ${figures.window[1]} px of ` +
      `height; buttons outside the window: ${figures.outside} before the start, ` +
      `${started.outside} after the click; on-screen keys disabled before the start: ` +
      `${figures.keysDisabled}; "${figures.start}"`);
    await page.close();
  }
}

async function fullscreen(browser) {
  console.log("\n## Full screen");
  const { page } = await openPage(browser);
  await page.goto(browser.origin);
  await waitForState(page, "ready");
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 10_000 })
    .catch(() => {});
  const figures = await page.evaluate(() => {
    const full = document.fullscreenElement;
    return {
      element: full ? `${full.tagName.toLowerCase()}#${full.id}` : "none",
      keys: full ? full.contains(document.getElementById("keys")) : false,
      label: document.getElementById("fullscreen").textContent,
    };
  });
  console.log(`full screen: ${figures.element}; the on-screen keys in it: ${figures.keys}; ` +
    `the button then says "${figures.label}"`);
  await page.close();
}

async function soundLevel(page) {
  return page.evaluate(async () => {
    let peak = 0;
    for (let i = 0; i < 30; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const tap = window.zavSoundTap;
      if (!tap) continue;
      const samples = new Float32Array(tap.fftSize);
      tap.getFloatTimeDomainData(samples);
      const rms = Math.sqrt(samples.reduce((sum, s) => sum + s * s, 0) / samples.length);
      peak = Math.max(peak, rms);
    }
    return peak;
  });
}

async function restarts(browser) {
  console.log(`\n## ${RESTARTS} starts, each ended with Esc`);
  const { page, console: lines } = await openPage(browser);
  await page.goto(browser.origin);
  await waitForState(page, "ready");
  const before = lines.length;
  for (let run = 1; run <= RESTARTS; run += 1) {
    await page.click(run === 1 ? "#start" : "#again");
    await waitForState(page, "running");
    await untilText(page);
    const level = await soundLevel(page);
    if (run === 1 || run === RESTARTS) console.log(`start ${run}: sound rms ${level.toFixed(3)}`);
    await page.keyboard.press("Escape");
    await waitForState(page, "ended");
  }
  const audio = await page.evaluate(() => window.zavAudio);
  const open = await page.evaluate(() => window.zavAudio.made - window.zavAudio.closed);
  console.log(`audio contexts made: ${audio.made}, closed: ${audio.closed}, still open: ${open}`);
  const said = lines.slice(before);
  console.log(`console lines during the starts: ${said.length}` +
    (said.length ? ` (first: ${JSON.stringify(said[0].slice(0, 100))})` : ""));
  await page.close();
}

// The frames from `from` on, classified, with the times of the first of each class.
function summary(frames, picture, from = 0) {
  const counts = { dos: 0, text: 0, other: 0 };
  const first = {};
  let dosTime = 0;
  for (let i = 0; i < frames.length; i += 1) {
    if (frames[i].at < from) continue;
    const kind = classify(decodePng(frames[i].png), picture);
    counts[kind] += 1;
    if (first[kind] === undefined) first[kind] = frames[i].at - from;
    if (kind === "dos") dosTime += (frames[i + 1]?.at ?? frames[i].at) - frames[i].at;
  }
  return { counts, first, dosTime };
}

async function start(browser) {
  console.log("\n## From the click to the text, and from Esc to the end (screencast frames)");
  const { page } = await openPage(browser);
  await page.goto(browser.origin);
  await waitForState(page, "ready");
  const picture = await rect(page, "#stage");
  const t0 = Date.now();
  const stop = await recordFrames(page, t0);
  await page.click("#start");
  const clicked = Date.now() - t0;
  await page.waitForFunction(() => document.body.dataset.state === "running", { timeout: WAIT });
  await sleep(5000);
  const esc = Date.now() - t0;
  await page.keyboard.press("Escape");
  await waitForState(page, "ended");
  const ended = Date.now() - t0;
  const frames = await stop();
  const untilText = summary(frames.filter((frame) => frame.at < esc), picture, clicked);
  const afterEsc = summary(frames, picture, esc);
  console.log(`click to text: ${untilText.counts.dos} frames with the emulator's console ` +
    `(${seconds(untilText.dosTime)}, the first ${seconds(untilText.first.dos ?? NaN)} after ` +
    `the click), the first text frame ${seconds(untilText.first.text ?? NaN)} after it, ` +
    `${untilText.counts.other} other frames`);
  console.log(`Esc to the end (${seconds(ended - esc)}): ${afterEsc.counts.dos} frames with ` +
    `the emulator's console (${seconds(afterEsc.dosTime)})`);
  const endText = await page.$eval("#ended-text", (element) => element.textContent);
  console.log(`the end says: "${endText}"`);

  // An Esc pressed while the PC starts.
  await page.click("#again");
  await sleep(300);
  await page.keyboard.press("Escape");
  const pressed = Date.now();
  const kept = await page.waitForFunction(() => document.body.dataset.state === "ended",
    { timeout: 30_000, polling: 50 }).then(() => true, () => false);
  console.log(kept ? `an Esc pressed 0.3 s after the click ended ZAV ` +
    `${seconds(Date.now() - pressed)} later`
    : "an Esc pressed 0.3 s after the click was lost: ZAV still running 30 s later");
  await page.close();
}

// Notes each state the page goes through, with its time since the navigation began.
function logStates() {
  window.zavStates = [];
  const note = () => window.zavStates.push([document.body.dataset.state, performance.now()]);
  document.addEventListener("DOMContentLoaded", () => {
    note();
    new MutationObserver(note).observe(document.body, { attributeFilter: ["data-state"] });
  });
}

async function slow(browser) {
  console.log(`\n## Loaded at ${KBPS} KB/s`);
  const { page } = await openPage(browser);
  await page.evaluateOnNewDocument(logStates);
  await page.emulateNetworkConditions({ download: KBPS * 1024, upload: KBPS * 1024, latency: 0 });
  const t0 = Date.now();
  const stop = await recordFrames(page, t0);
  await page.goto(browser.origin, { waitUntil: "domcontentloaded", timeout: WAIT });
  await page.waitForSelector("#start", { visible: true, timeout: WAIT });
  await page.click("#start");
  const early = Date.now() - t0;
  const keptEarly = await page.waitForFunction(
    () => ["starting", "running"].includes(document.body.dataset.state),
    { timeout: 20_000, polling: 50 }).then(() => true, () => false);
  let clicked = early;
  if (!keptEarly) {
    await waitForState(page, "ready");
    await page.click("#start");
    clicked = Date.now() - t0;
  }
  await waitForState(page, "running");
  await sleep(4000);
  const frames = await stop();
  const states = await page.evaluate(() => window.zavStates);
  const picture = await rect(page, "#stage");
  // The longest stretch after the click in which the picture showed nothing new.
  let still = 0;
  let last = null;
  let lastChange = clicked;
  let text = null;
  for (const frame of frames.filter((f) => f.at >= clicked)) {
    const image = decodePng(frame.png);
    if (classify(image, picture) === "text") {
      text = frame.at;
      still = Math.max(still, frame.at - lastChange);
      break;
    }
    const crop = cropKey(image, picture);
    if (crop !== last) {
      still = Math.max(still, frame.at - lastChange);
      lastChange = frame.at;
      last = crop;
    }
  }
  console.log(`states: ${states.map(([name, at]) => `${name} ${seconds(at)}`).join(", ")}`);
  console.log(`the first click at ${seconds(early)} ` +
    `(${keptEarly ? "kept" : `ignored; clicked again at ${seconds(clicked)}`}); ZAV's text at ` +
    `${seconds(text ?? NaN)}; the longest stretch after the click with no change in the ` +
    `picture: ${seconds(still)}`);
  await page.close();
}

// Tunes dropped one after the other, as a person drops them (the first drop is the page's first
// user action). The times are from the drop; the frames the page draws are timed meanwhile.
async function make(browser) {
  console.log("\n## Tunes dropped on \"Make your own\"");
  const { page } = await openPage(browser);
  await page.goto(browser.origin);
  await page.waitForFunction(() => document.body.dataset.state === "ready", { timeout: WAIT });
  for (const tune of TUNES) {
    // From the status "Making ZAV.COM with NAME" on, until it says something else.
    await quietly(page, `{
      window.zavGaps = { last: performance.now(), longest: 0, making: false, made: null };
      const frame = (now) => {
        zavGaps.longest = Math.max(zavGaps.longest, now - zavGaps.last);
        zavGaps.last = now;
        const making = document.getElementById("make-status").textContent
          .startsWith(${JSON.stringify(`Making ZAV.COM with ${path.basename(tune)}`)});
        if (!zavGaps.making || making) {
          zavGaps.making ||= making;
          requestAnimationFrame(frame);
        } else {
          zavGaps.made = performance.now();
        }
      };
      requestAnimationFrame(frame);
      zavGaps.dropped = performance.now();
    }`);
    await dropFile(page, "#make", tune);
    await page.waitForFunction(() => window.zavGaps.made !== null, { timeout: WAIT, polling: 50 });
    const status = await page.$eval("#make-status", (element) => element.textContent);
    if (status.startsWith("Refused")) {
      console.log(`${path.basename(tune)}: refused`);
      continue;
    }
    const gaps = await page.evaluate(() => window.zavGaps);
    await page.waitForFunction(() => document.body.dataset.state === "starting",
      { timeout: WAIT, polling: "mutation" });
    await waitForState(page, "running");
    const running = await page.evaluate(() => performance.now());  // its text in the picture
    await page.waitForFunction(soundPlaying, { timeout: WAIT, polling: 50 });
    const heard = await page.evaluate(() => performance.now());
    const since = (at) => seconds(at - gaps.dropped);
    console.log(`${path.basename(tune)}: made ${since(gaps.made)} after the drop ("${status}"), ` +
      `its text in the picture ${since(running)}, heard ${since(heard)}; the longest ` +
      `time between two frames of the page while it was made: ${seconds(gaps.longest)}`);
  }
  await page.close();
}

function cropKey(image, rect) {
  let hash = 0x811c9dc5;
  for (let y = Math.round(rect.y); y < Math.round(rect.y + rect.height); y += 2) {
    for (let x = Math.round(rect.x); x < Math.round(rect.x + rect.width); x += 2) {
      const at = (y * image.width + x) * image.channels;
      hash = Math.imul(hash ^ image.pixels[at] ^ (image.pixels[at + 1] << 8), 0x01000193);
    }
  }
  return hash >>> 0;
}

const missing = missingForBrowser(SITE);
if (missing) {
  console.error(missing);
  process.exit(2);
}
const browser = await Browser.open(SITE);
try {
  const parts = { viewports, fullscreen, restarts, start, slow, make };
  for (const name of PARTS) await parts[name](browser);
} finally {
  await browser.close();
}
