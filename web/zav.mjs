// The page: ZAV.COM and a text on the WebAssembly DOSBox, everything loaded from this page's own
// address. The body's data-state tells where it is (the stylesheet shows what fits each):
// loading (the emulator on its way; a start asked for now waits for it), ready, starting (the
// click made, the PC booting behind the page's own black), running (ZAV's text on show), ended,
// failed.
import { handOver, handOverNotes, unshown } from "./text_handover.mjs";
import { loadEmulator } from "./emulator.mjs";
import { looksLikeTune, makingPanel } from "./make_own.mjs";
import { PICTURE, pictureScale } from "./picture_size.mjs";
import { startRun } from "./run.mjs";
import { resumeSound, suspendSound } from "./sound.mjs";

// The emulator's key codes, for the keyboard (by the key's place) and the on-screen buttons.
const KEYS = {
  Escape: 256, Enter: 257, NumpadEnter: 257, ArrowDown: 264, ArrowUp: 265, PageUp: 266,
  PageDown: 267, Numpad2: 322, Numpad3: 323, Numpad8: 328, Numpad9: 329,
};
const BUTTON_KEYS = { esc: 256, down: 264, up: 265, pgup: 266, pgdn: 267 };

// What an exit code means (README's table); 0 is the normal end.
const ENDS = {
  1: "ZAV.NFO could not be opened, read or closed",
  8: "less free memory than the 64 KB it runs in",
  255: "a user break (Ctrl-C or Ctrl-Break)",
};

// CSS pixels between the picture and the buttons, and around them (not above and below in a
// row: a phone held sideways has little height to spare).
const GAP = 8;

const $ = (id) => document.getElementById(id);
const page = {
  program: null,  // ZAV.COM: the page's own, or one made with the user's tune
  text: null,     // what goes over as ZAV.NFO
  textName: "",   // the text's name, as the page shows it
  tuneName: null, // the user's tune's name, when ZAV.COM was made with it
  files: null,    // a promise of both
  loaded: false,  // both, and the emulator
  run: null,      // the run going on, from the click to its end
  panel: null,    // "Make your own" (make_own.mjs)
};
// For the curious (and the page's tests): the running emulator, and the way to run a ZAV.COM.
window.zav = {
  get ci() { return page.run?.ci ?? null; },
  runZav,
};

function setState(state) {
  document.body.dataset.state = state;
  for (const button of document.querySelectorAll("#keys [data-key]")) {
    button.disabled = state !== "running";
  }
}

function say(line) {
  $("progress").textContent = line;
}

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Takes a text for the next start and says what the program will make of it.
function chooseText(label, bytes) {
  const done = handOver(bytes);
  const handed = done.bytes;
  page.text = handed;
  page.textName = label;
  $("text-name").textContent = label;
  $("text-notes").replaceChildren(...handOverNotes(done, unshown(handed)).map(
    (note) => Object.assign(document.createElement("li"), { textContent: note })));
  filesChanged();
}

// What the start button names and the downloads hold follow the text and the program.
function filesChanged() {
  $("start-text").textContent = page.tuneName === null ? page.textName
    : `${page.textName}, with ${page.tuneName}`;
  if (page.program !== null && page.text !== null) page.panel.offer(page.program, page.text);
}

// A ZAV.COM made with the user's tune replaces the page's and runs at once where the browser
// lets sound play without another click (the page has had one); else the start button runs it.
function madeWithTune(program, name) {
  page.program = program;
  page.tuneName = name;
  page.files.then(() => {
    filesChanged();
    if (navigator.userActivation?.hasBeenActive ?? true) {
      runZav(page.program, page.text);
    } else if (document.body.dataset.state !== "loading" &&
        document.body.dataset.state !== "failed") {
      stopRun();
      setState("ready");
    }
  }, () => {});
}

// The picture as large as the window (or the screen, in full screen) allows, the buttons below
// it or, where that leaves a larger picture (a phone held sideways), beside it; placed on whole
// device pixels.
function fitPicture() {
  const player = $("player");
  const stage = $("stage");
  const keys = $("keys");
  const full = document.fullscreenElement === player;
  const ratio = devicePixelRatio;
  const width = full ? innerWidth : document.documentElement.clientWidth;
  const height = innerHeight;
  const scaleWith = (side) => {
    player.classList.toggle("side", side);
    const room = side
      ? [width - keys.offsetWidth - 3 * GAP, height]
      : [width - 2 * GAP, height - keys.offsetHeight - 3 * GAP];
    return pictureScale(room[0], room[1], ratio);
  };
  const below = scaleWith(false);
  const side = scaleWith(true);
  player.classList.toggle("side", side > below);
  const scale = Math.max(below, side);
  stage.style.width = `${PICTURE.width * scale / ratio}px`;
  stage.style.height = `${PICTURE.height * scale / ratio}px`;
  stage.style.translate = "";
  const box = stage.getBoundingClientRect();
  const snap = (at) => Math.round(at * ratio) / ratio - at;
  stage.style.translate = `${snap(box.left + scrollX)}px ${snap(box.top + scrollY)}px`;
}

// Runs `program` (ZAV.COM's bytes) with `text` (ZAV.NFO's) in the page's picture, once the
// emulator has loaded. Call it from a click or a key: that is what lets the sound play.
export function runZav(program, text) {
  stopRun();
  resumeSound();
  setState("starting");
  $("player").scrollIntoView({ block: "nearest" });
  const canvas = $("screen");
  canvas.getContext("2d", { alpha: false }).clearRect(0, 0, canvas.width, canvas.height);
  say(page.loaded ? "Starting the PC" : "Loading the PC");
  const run = startRun({
    program, text, canvas,
    onShown: () => setState("running"),
    onEnded: (code) => {
      if (page.run !== run) return;
      page.run = null;
      suspendSound();
      const meaning = ENDS[code] ? `: ${ENDS[code]}` : "";
      $("ended-text").textContent = code === 0 ? "ZAV ended." :
        `ZAV ended with exit code ${code}${meaning}.`;
      setState("ended");
      $("again").focus({ preventScroll: true });  // Enter starts it again
    },
    onFailed: (error) => failed(`The PC could not start: ${error.message}`),
  });
  page.run = run;
}

function stopRun() {
  if (page.run === null) return;
  page.run.stop();
  page.run = null;
  suspendSound();
}

function failed(message) {
  stopRun();
  say(message);
  setState("failed");
}

function start() {
  const state = document.body.dataset.state;
  if (state !== "loading" && state !== "ready" && state !== "ended") return;
  resumeSound();
  setState("starting");
  page.files.then(() => {
    if (document.body.dataset.state === "starting" && page.run === null) {
      runZav(page.program, page.text);
    }
  }, () => {});
}

// Keys reach ZAV by their place on the keyboard while a run is on, held from the click until
// ZAV's text shows (ZAV takes them from then on); the emulator repeats a held key itself.
function passKeys() {
  const pass = (event, pressed) => {
    const code = KEYS[event.code];
    if (code === undefined || page.run === null || event.ctrlKey || event.altKey ||
        event.metaKey) {
      return;
    }
    event.preventDefault();
    if (!event.repeat) page.run.key(code, pressed);
  };
  addEventListener("keydown", (event) => pass(event, true));
  addEventListener("keyup", (event) => pass(event, false));
}

// On-screen keys act like keys: held while the button is held, so that holding Down scrolls.
function holdButtons() {
  for (const button of document.querySelectorAll("#keys [data-key]")) {
    const code = BUTTON_KEYS[button.dataset.key];
    let held = false;
    const release = () => {
      if (held) page.run?.key(code, false);
      held = false;
    };
    button.addEventListener("pointerdown", (event) => {
      event.preventDefault();  // keep the focus (and the keyboard) where it was
      if (button.disabled || page.run === null) return;
      held = true;
      page.run.key(code, true);
    });
    for (const name of ["pointerup", "pointerleave", "pointercancel"]) {
      button.addEventListener(name, release);
    }
    button.addEventListener("contextmenu", (event) => event.preventDefault());
  }
}

// Full screen takes the picture and its buttons together. Esc stays ZAV's key where the browser
// lets the page have it (then holding Esc leaves full screen); the button says how to leave.
function fullScreen() {
  const button = $("fullscreen");
  if (!document.fullscreenEnabled) {
    button.hidden = true;
    return;
  }
  button.addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else $("player").requestFullscreen().catch(() => {});
  });
  document.addEventListener("fullscreenchange", () => {
    const full = document.fullscreenElement !== null;
    button.textContent = full ? "Leave full screen" : "Full screen";
    if (full) navigator.keyboard?.lock?.(["Escape"]).catch(() => {});
    fitPicture();
  });
}

// A file chosen as a text, or dropped: a tune when it is dropped on "Make your own" or looks
// like one (and the page can make one), else a text.
function takeFiles() {
  const fromFile = async (file, where = "text") => {
    if (!file) return;
    $("file").value = "";
    const bytes = new Uint8Array(await file.arrayBuffer());
    const tune = where === "tune" || (where === "page" && looksLikeTune(file.name, bytes));
    if (tune && page.panel.available) {
      page.panel.take(file.name, bytes);
      return;
    }
    chooseText(file.name, bytes);
    if (document.body.dataset.state !== "loading" && document.body.dataset.state !== "failed") {
      stopRun();
      setState("ready");
    }
  };
  $("file").addEventListener("change", () => fromFile($("file").files[0]));
  addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    const where = event.target.closest?.("#make") ? "tune"
      : event.target.closest?.("#drop") ? "text" : "page";
    fromFile(event.dataTransfer.files[0], where);
  });
}

function main() {
  const touch = matchMedia("(pointer: coarse)").matches;
  $("start-label").textContent = touch ? "Tap to start" : "Click to start";
  setState("loading");
  say("Loading the PC");
  passKeys();
  holdButtons();
  fullScreen();
  page.panel = makingPanel({ onMade: madeWithTune });
  takeFiles();
  fitPicture();
  addEventListener("resize", fitPicture);
  $("start").addEventListener("click", start);
  $("again").addEventListener("click", start);
  page.files = Promise.all([fetchBytes("ZAV.COM"), fetchBytes("zav.nfo")]).then(([program, text]) => {
    page.program ??= program;
    if (page.text === null) chooseText("the bundled sample", text);
    else filesChanged();
  });
  const kilobytes = (bytes) => Math.round(bytes / 1024).toLocaleString("en");
  const loaded = loadEmulator((bytes, total) => {
    if (page.loaded) return;
    say(`Loading the PC: ${kilobytes(bytes)}${total ? ` of ${kilobytes(total)}` : ""} KB`);
  });
  Promise.all([page.files, loaded]).then(() => {
    page.loaded = true;
    const state = document.body.dataset.state;
    if (state === "loading") setState("ready");
    if (state === "starting") say("Starting the PC");
  }, (error) => failed(`The page could not load: ${error.message}`));
}

main();
