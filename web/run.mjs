// One run of a ZAV.COM with a text on the emulator, drawn into the page's canvas.
//
// The emulator's picture stays out of sight until ZAV's text is in it: the batch file clears
// the screen and then says START_MARKER; after a blank frame (nothing lit but the cursor), the
// cleared DOS page, the first one with more is ZAV's scroll-in bringing the text. ZAV's keyboard
// handler is in by then, so keys pressed before it are held and handed on at that moment. The
// exit code on the console ends the run.
import {
  DOSBOX_CONF, RUN_BATCH, START_MARKER, exitCodeIn, quietRunLines, runBatch,
} from "./dosbox_conf.mjs";
import { startEmulator } from "./emulator.mjs";
import { playSamples } from "./sound.mjs";

// Whether an RGB frame shows more than a cursor: lit pixels in two character cells or more.
export function showsText(rgb, width) {
  let first = -1;
  for (let i = 0; i < rgb.length; i += 3) {
    if (rgb[i] === 0 && rgb[i + 1] === 0 && rgb[i + 2] === 0) continue;
    const pixel = i / 3;
    const cell = Math.floor(pixel / width / 16) * width + Math.floor((pixel % width) / 8);
    if (first === -1) first = cell;
    else if (cell !== first) return true;
  }
  return false;
}

// Tells from the console output and the frames when ZAV's text is in the picture. A frame that
// comes after START_MARKER may still have been drawn in part before the screen was cleared, so
// the gate waits for a blank frame first.
export function textGate() {
  let phase = "booting";  // then "clearing", "cleared", "open"
  return {
    console(output) {
      if (phase === "booting" && output.includes(START_MARKER)) phase = "clearing";
    },
    // Whether the picture may show, given the next frame.
    frame(rgb, width) {
      if (phase === "clearing" && !showsText(rgb, width)) phase = "cleared";
      else if (phase === "cleared" && showsText(rgb, width)) phase = "open";
      return phase === "open";
    },
  };
}

// Starts the run: `onShown()` once ZAV's text is in the picture, `onEnded(code)` at its end,
// `onFailed(error)` when the emulator cannot start. The run's `key(code, pressed)` passes a key
// on (or holds it until the text shows); `stop()` ends it where it is.
export function startRun({ program, text, canvas, onShown, onEnded, onFailed }) {
  let ci = null;
  let shown = false;
  let over = false;
  let stdout = "";
  const gate = textGate();
  const held = [];
  const run = {
    get ci() { return ci; },
    key(code, pressed) {
      if (over) return;
      if (shown) ci.sendKeyEvent(code, pressed);
      else held.push([code, pressed]);
    },
    stop() {
      over = true;
      ci?.exit().catch(() => {});
    },
  };

  const draw = drawer(canvas);
  const onFrame = (rgb) => {
    if (rgb === null || over || !gate.frame(rgb, ci.width())) return;
    if (!shown) {
      shown = true;
      for (const [code, pressed] of held.splice(0)) ci.sendKeyEvent(code, pressed);
      onShown();
    }
    draw(rgb, ci.width(), ci.height());
  };
  const onStdout = (piece) => {
    stdout += piece;
    gate.console(stdout);
    const code = exitCodeIn(stdout);
    if (code !== null && !over) {
      run.stop();
      onEnded(code);
    }
  };

  startEmulator([
    DOSBOX_CONF,
    { path: RUN_BATCH, contents: runBatch(quietRunLines("ZAV")) },
    { path: "ZAV.COM", contents: program.slice() },
    { path: "ZAV.NFO", contents: text.slice() },
  ]).then((started) => {
    ci = started;
    if (over) {
      ci.exit().catch(() => {});
      return;
    }
    const events = ci.events();
    events.onStdout(onStdout);
    events.onFrame(onFrame);
    events.onSoundPush(playSamples);
  }, (error) => {
    if (!over) onFailed(error);
  });
  return run;
}

// Draws RGB frames into the canvas, at most once a display frame.
function drawer(canvas) {
  const context = canvas.getContext("2d", { alpha: false });
  let image = null;
  let latest = null;
  const paint = () => {
    const { rgb, width, height } = latest;
    latest = null;
    if (canvas.width !== width || canvas.height !== height) {
      Object.assign(canvas, { width, height });
    }
    if (image?.width !== width || image?.height !== height) {
      image = new ImageData(width, height);
      image.data.fill(255);
    }
    const rgba = image.data;
    for (let from = 0, to = 0; from < rgb.length; from += 3, to += 4) {
      rgba[to] = rgb[from];
      rgba[to + 1] = rgb[from + 1];
      rgba[to + 2] = rgb[from + 2];
    }
    context.putImageData(image, 0, 0);
  };
  return (rgb, width, height) => {
    if (latest === null) requestAnimationFrame(paint);
    latest = { rgb, width, height };
  };
}
