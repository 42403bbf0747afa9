// The page's sound: one AudioContext for the page's life. It is made at the first start, inside
// the click or key that asked for it (browsers let a page play sound only after one), resumed
// at every start and suspended at every end; the emulator's samples reach it through the worklet
// in sound_worklet.js.
import { MIXER_RATE } from "./dosbox_conf.mjs";

let context = null;
let speaker = null;  // the worklet's node, once its module has loaded

// Call from the user's click or key: makes the context the first time, and lets it play.
export function resumeSound() {
  if (context === null) {
    try {
      context = new AudioContext({ sampleRate: MIXER_RATE, latencyHint: "interactive" });
    } catch {
      return;  // no sound at the emulator's rate here: the run goes on in silence
    }
    context.audioWorklet.addModule(new URL("sound_worklet.js", import.meta.url)).then(() => {
      speaker = new AudioWorkletNode(context, "zav-sound",
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
      speaker.connect(context.destination);
    }, () => {});
  }
  speaker?.port.postMessage("reset");
  context.resume().catch(() => {});
}

export function suspendSound() {
  context?.suspend().catch(() => {});
}

// Samples from the emulator (a Float32Array, handed over).
export function playSamples(samples) {
  speaker?.port.postMessage(samples, [samples.buffer]);
}
