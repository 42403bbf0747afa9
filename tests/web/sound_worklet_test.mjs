// The page's speaker worklet, run outside a browser: when it starts playing, how much it keeps
// queued, and its reset.
import { test } from "node:test";
import assert from "node:assert/strict";

let Speaker = null;
globalThis.AudioWorkletProcessor = class { constructor() { this.port = {}; } };
globalThis.registerProcessor = (name, processor) => { Speaker = processor; };
await import("../../web/sound_worklet.js");

function speaker() {
  const worklet = new Speaker();
  return {
    send: (data) => worklet.port.onmessage({ data }),
    samples: (value, count = 1024) => worklet.port.onmessage({ data: new Float32Array(count).fill(value) }),
    // The next 128 samples played.
    play: () => {
      const out = new Float32Array(128);
      worklet.process([], [[out]]);
      return out;
    },
  };
}

test("it waits until 2048 samples are queued, plays them in order, and after running dry " +
     "waits for 2048 again", () => {
  const sound = speaker();
  sound.samples(0.5);
  assert.ok(sound.play().every((sample) => sample === 0));
  sound.samples(0.25);
  const played = [];
  for (let i = 0; i < 16; i += 1) played.push(...sound.play());
  assert.deepEqual([played[0], played[1023], played[1024], played[2047]], [0.5, 0.5, 0.25, 0.25]);
  assert.ok(sound.play().every((sample) => sample === 0));
  sound.samples(0.75);
  assert.ok(sound.play().every((sample) => sample === 0));
});

test("it keeps no more than 8192 samples queued, dropping the oldest, and a reset empties it",
  () => {
    const sound = speaker();
    for (let chunk = 1; chunk <= 20; chunk += 1) sound.samples(chunk);
    assert.equal(sound.play()[0], 13);  // 8 chunks of 1024 kept: 13 to 20
    sound.send("reset");
    assert.ok(sound.play().every((sample) => sample === 0));
  });
