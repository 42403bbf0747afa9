// What the page showed, frame by frame, as the browser composited it (the DevTools screencast):
// for telling whether the emulator's own screen (its welcome box, its console) ever showed in
// the picture, and when ZAV's text came.
import { inflateSync } from "node:zlib";

// The screencast's PNGs: 8 bits a sample, RGB or RGBA, not interlaced.
export function decodePng(png) {
  let at = 8;
  let header = null;
  const compressed = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      header = { width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8],
        colour: data[9], interlace: data[12] };
    } else if (type === "IDAT") {
      compressed.push(data);
    }
    at += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[header?.colour];
  if (!channels || header.depth !== 8 || header.interlace !== 0) {
    throw new Error("a PNG of a kind this reader does not take");
  }
  const { width, height } = header;
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  const zeros = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : zeros;
    const left = (x) => (x >= channels ? row[x - channels] : 0);
    if (filter === 0) {
      row.set(line);
    } else if (filter === 1) {
      for (let x = 0; x < stride; x += 1) row[x] = (line[x] + left(x)) & 0xff;
    } else if (filter === 2) {
      for (let x = 0; x < stride; x += 1) row[x] = (line[x] + above[x]) & 0xff;
    } else if (filter === 3) {
      for (let x = 0; x < stride; x += 1) row[x] = (line[x] + ((left(x) + above[x]) >> 1)) & 0xff;
    } else {
      for (let x = 0; x < stride; x += 1) {
        const a = left(x);
        const b = above[x];
        const c = x >= channels ? above[x - channels] : 0;
        const pa = Math.abs(b - c);
        const pb = Math.abs(a - c);
        const pc = Math.abs(a + b - 2 * c);
        row[x] = (line[x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 0xff;
      }
    }
  }
  return { width, height, channels, pixels };
}

// The emulator's own console in the VGA's colours: the welcome box's blue (0, 0, 170) and the
// light grey (170, 170, 170) of its text and prompt. ZAV's text: cyan (0, 170, 170) and yellow
// (255, 255, 85). The page's own words in the picture are in none of them (and in colours whose
// red and green differ, so that no antialiased edge of them is light grey).
const ENOUGH = 200;  // pixels: a few characters, more than any stray edge

// "dos" when the emulator's console shows in `rect` (CSS pixels of the page, `scale` image
// pixels each), "text" when ZAV's text does, "other" (black, the page's own cover) otherwise.
export function classify(image, rect, scale = 1) {
  let dos = 0;
  let text = 0;
  const left = Math.max(0, Math.round(rect.x * scale));
  const top = Math.max(0, Math.round(rect.y * scale));
  const right = Math.min(image.width, Math.round((rect.x + rect.width) * scale));
  const bottom = Math.min(image.height, Math.round((rect.y + rect.height) * scale));
  const { pixels, channels } = image;
  for (let y = top; y < bottom; y += 1) {
    for (let at = (y * image.width + left) * channels, end = (y * image.width + right) * channels;
      at < end; at += channels) {
      const [r, g, b] = [pixels[at], pixels[at + 1], pixels[at + 2]];
      if (b === 170 && r === g && (r === 0 || r === 170)) dos += 1;
      else if ((r === 0 && g === 170 && b === 170) || (r === 255 && g === 255 && b === 85)) text += 1;
    }
    if (dos >= ENOUGH) return "dos";
  }
  return text >= ENOUGH ? "text" : "other";
}

// Records the page's composited frames (PNG, as they come) until the returned stop() is called;
// stop() gives [{at: milliseconds since `since`, png}].
export async function recordFrames(page, since = Date.now()) {
  const session = await page.createCDPSession();
  const frames = [];
  session.on("Page.screencastFrame", (frame) => {
    frames.push({ at: Date.now() - since, png: Buffer.from(frame.data, "base64") });
    session.send("Page.screencastFrameAck", { sessionId: frame.sessionId }).catch(() => {});
  });
  await session.send("Page.startScreencast", { format: "png", everyNthFrame: 1 });
  return async () => {
    await session.send("Page.stopScreencast").catch(() => {});
    await session.detach().catch(() => {});
    return frames;
  };
}
