// How large the emulator's 640 x 400 picture is drawn. Sizes are in device pixels: a picture
// drawn pixel for pixel is sharp only when each of its pixels covers whole device pixels.

export const PICTURE = { width: 640, height: 400 };
const CELL = 8;  // a character cell is 8 pixels wide (and 16 high)

// The scale (device pixels per picture pixel) for a room of `width` x `height` CSS pixels at
// `ratio` device pixels per CSS pixel: a whole number when that still shows the picture at its
// own size in CSS pixels or larger (every pixel alike); otherwise the largest multiple of 1/8
// that fits, so that every character cell covers the same whole number of device pixels (every
// cell alike, and each row of text as high as the next).
export function pictureScale(width, height, ratio) {
  const fit = Math.min(width * ratio / PICTURE.width, height * ratio / PICTURE.height);
  const whole = Math.floor(fit);
  if (whole >= ratio) return whole;
  return Math.max(1, Math.floor(fit * CELL)) / CELL;
}
