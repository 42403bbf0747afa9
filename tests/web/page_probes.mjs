// What the page's tests and measurements put into the page before its own scripts run (with
// evaluateOnNewDocument): each is a function run in the page.

// Picks up the loudness of what reaches the speakers from an audio worklet (window.zavSoundTap).
export function tapTheSound() {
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

// Counts the audio contexts the page makes, and those closed (window.zavAudio).
export function countAudioContexts() {
  const Original = window.AudioContext;
  window.zavAudio = { made: 0, closed: 0 };
  window.AudioContext = class extends Original {
    constructor(...rest) {
      super(...rest);
      window.zavAudio.made += 1;
      this.addEventListener("statechange", () => {
        if (this.state === "closed") window.zavAudio.closed += 1;
      });
    }
  };
}

// Whether sound is playing now: two reads of the tap a tenth of a second apart, both loud and
// different (a suspended context leaves the last samples in the tap, unchanged). Run in the page.
export async function soundPlaying() {
  const read = () => {
    const samples = new Float32Array(window.zavSoundTap?.fftSize ?? 0);
    window.zavSoundTap?.getFloatTimeDomainData(samples);
    return samples;
  };
  const loud = (samples) => samples.some((sample) => Math.abs(sample) > 0.02);
  const first = read();
  await new Promise((resolve) => setTimeout(resolve, 100));
  const second = read();
  return loud(first) && loud(second) && first.some((sample, i) => sample !== second[i]);
}
