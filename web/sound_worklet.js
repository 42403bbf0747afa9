// The page's speaker: plays the emulator's samples (mono, at the context's rate) as they come
// through the port. Playing starts once a little is queued, so that the mixer's uneven pushes do
// not run it dry; what lies queued beyond MOST is dropped, so that the sound never lags the
// picture by more than that. "reset" empties it between runs.
const START = 2048;
const MOST = 8192;

class ZavSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.queued = 0;
    this.playing = false;
    this.port.onmessage = ({ data }) => {
      if (data === "reset") {
        this.chunks = [];
        this.queued = 0;
        this.playing = false;
        return;
      }
      this.chunks.push(data);
      this.queued += data.length;
      while (this.queued - this.chunks[0].length >= MOST) this.queued -= this.chunks.shift().length;
      if (this.queued >= START) this.playing = true;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let written = 0;
    while (this.playing && written < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const count = Math.min(out.length - written, chunk.length);
      out.set(chunk.subarray(0, count), written);
      written += count;
      this.queued -= count;
      if (count === chunk.length) this.chunks.shift();
      else this.chunks[0] = chunk.subarray(count);
    }
    if (written < out.length) {
      out.fill(0, written);
      this.playing = false;  // run dry: wait until START is queued again
    }
    return true;
  }
}

registerProcessor("zav-sound", ZavSound);
