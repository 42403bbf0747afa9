// The page: ZAV.COM and a text on the WebAssembly DOSBox through js-dos, everything loaded from
// this page's own address.
import { DOSBOX_CONF, RUN_BATCH, exitCodeIn, exitCodeLines, runBatch } from "./dosbox_conf.mjs";
import { handOver, handOverNotes, unshown } from "./text_handover.mjs";

// The emulator's key codes for the on-screen buttons.
const KEY_CODES = { esc: 256, down: 264, up: 265, pgup: 266, pgdn: 267 };
const PICTURE = { width: 640, height: 400 };

const $ = (id) => document.getElementById(id);
const page = {
  program: null,  // ZAV.COM
  text: null,     // what goes over as ZAV.NFO
  dos: null,      // the js-dos player while one runs
  ci: null,       // its command interface, once the emulator is up
  stdout: "",
};
// For the curious (and the page's tests): the running emulator.
window.zav = page;

function setState(state) {
  document.body.dataset.state = state;
}

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Takes a text for the next start and says what the program will make of it.
function chooseText(label, bytes) {
  const { bytes: handed, lineEndsConverted } = handOver(bytes);
  page.text = handed;
  $("text-name").textContent = label;
  $("start-text").textContent = label;
  $("text-notes").replaceChildren(...handOverNotes(lineEndsConverted, unshown(handed)).map(
    (note) => Object.assign(document.createElement("li"), { textContent: note })));
}

// The largest whole multiple of 640 x 400 that fits the stage (in full screen, the screen);
// below one, the largest size that fits.
function fitScreen() {
  const stage = $("stage");
  const full = document.fullscreenElement === stage;
  const room = full ? { width: innerWidth, height: innerHeight }
    : { width: stage.clientWidth, height: Math.max(PICTURE.height, innerHeight - 140) };
  const fit = Math.min(room.width / PICTURE.width, room.height / PICTURE.height);
  const scale = fit >= 1 ? Math.floor(fit) : fit;
  $("screen").style.width = `${Math.floor(PICTURE.width * scale)}px`;
  $("screen").style.height = `${Math.floor(PICTURE.height * scale)}px`;
}

function start() {
  if (page.dos !== null || page.program === null) return;
  $("start").hidden = true;
  $("ended").hidden = true;
  setState("starting");
  page.stdout = "";
  const element = document.createElement("div");
  element.style.cssText = "width: 100%; height: 100%";
  $("screen").replaceChildren(element);
  page.dos = window.Dos(element, {
    dosboxConf: DOSBOX_CONF,
    initFs: [
      { path: RUN_BATCH, contents: runBatch(exitCodeLines("ZAV")) },
      { path: "ZAV.COM", contents: page.program.slice() },
      { path: "ZAV.NFO", contents: page.text.slice() },
    ],
    backend: "dosbox",
    backendLocked: true,
    pathPrefix: new URL("emulators/", location.href).href,
    noCloud: true,
    kiosk: true,
    autoStart: true,
    autoSave: false,
    imageRendering: "pixelated",
    renderAspect: "AsIs",
    onEvent: (event, ci) => {
      if (event === "ci-ready") running(ci);
    },
  });
  pressPlayWhenShown(element);
}

// js-dos honours autoStart only for the first player on a page (later ones are ready before the
// option is read) and shows its play button instead: the user has pressed ours already.
function pressPlayWhenShown(element) {
  const press = () => {
    const play = element.querySelector(".play-button");
    if (play) play.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    return play !== null || page.ci !== null;
  };
  if (press()) return;
  const watch = new MutationObserver(() => {
    if (press()) watch.disconnect();
  });
  watch.observe(element, { childList: true, subtree: true });
}

function running(ci) {
  page.ci = ci;
  setState("running");
  element().focus();
  ci.events().onStdout((text) => {
    page.stdout += text;
    const code = exitCodeIn(page.stdout);
    if (code !== null) ended(code);
  });
}

function element() {
  return $("screen").querySelector("canvas") || $("screen");
}

function ended(code) {
  if (page.dos === null) return;
  page.dos.stop();
  page.dos = null;
  page.ci = null;
  $("screen").replaceChildren();
  $("ended-text").textContent = `ZAV ended with exit code ${code}`;
  $("ended").hidden = false;
  setState("ended");
}

// On-screen keys act like keys: held while the button is held, so that holding Down scrolls.
function holdKeys() {
  for (const button of document.querySelectorAll("#keys [data-key]")) {
    const code = KEY_CODES[button.dataset.key];
    let held = false;
    const release = () => {
      if (held && page.ci) page.ci.sendKeyEvent(code, false);
      held = false;
    };
    button.addEventListener("pointerdown", (event) => {
      event.preventDefault();  // keep the focus (and the keyboard) on the emulator
      if (!page.ci) return;
      held = true;
      page.ci.sendKeyEvent(code, true);
    });
    for (const name of ["pointerup", "pointerleave", "pointercancel"]) {
      button.addEventListener(name, release);
    }
    button.addEventListener("contextmenu", (event) => event.preventDefault());
  }
}

function takeFiles() {
  const fromFile = async (file) => {
    if (!file) return;
    chooseText(file.name, new Uint8Array(await file.arrayBuffer()));
    if (page.dos !== null) {
      page.dos.stop();
      page.dos = null;
      page.ci = null;
      $("screen").replaceChildren();
    }
    $("ended").hidden = true;
    $("start").hidden = false;
    setState("ready");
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
    fromFile(event.dataTransfer.files[0]);
  });
}

async function main() {
  holdKeys();
  takeFiles();
  fitScreen();
  addEventListener("resize", fitScreen);
  document.addEventListener("fullscreenchange", fitScreen);
  $("fullscreen").addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else $("stage").requestFullscreen();
  });
  $("start").addEventListener("click", start);
  $("again").addEventListener("click", start);
  page.program = await fetchBytes("ZAV.COM");
  chooseText("the bundled sample", await fetchBytes("zav.nfo"));
  setState("ready");
}

main().catch((error) => {
  $("start").textContent = `The page could not start: ${error.message}`;
  setState("failed");
});
