// A minimal PNG writer (8-bit RGB or 1-bit blank, no interlace) for pictures the tests and the backend make on the fly.
import { crc32, createDeflate, deflateSync } from "node:zlib";

/** One chunk: its length, type, data and check sum. */
export function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Signature, header, the one data chunk of the compressed rows (each led by its filter byte), end.
function pngFile(width, height, bitDepth, colourType, compressed) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = bitDepth;
  header[9] = colourType;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", compressed), chunk("IEND", Buffer.alloc(0))]);
}

/** A PNG of the given size; `pixel(x, y)` answers [r, g, b] with each part 0 to 255. */
export function encodePng(width, height, pixel) {
  const stride = width * 3 + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const row = y * stride;
    raw[row] = 0; // no filter
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      const at = row + 1 + x * 3;
      raw[at] = r;
      raw[at + 1] = g;
      raw[at + 2] = b;
    }
  }
  return pngFile(width, height, 8, 2, deflateSync(raw)); // 8 bits, truecolour
}

/**
 * A black PNG of any size that stays small on the wire (1 bit a pixel, every row alike): what a picture
 * of absurd dimensions looks like when someone means harm. Decoded, it still takes four bytes a pixel.
 */
export function encodeBlankPng(width, height) {
  const stride = Math.ceil(width / 8) + 1;
  return pngFile(width, height, 1, 0, deflateSync(Buffer.alloc(stride * height), { level: 9 })); // 1 bit, greyscale
}

/** A one-colour PNG of any size, compressed row by row so the raw picture never sits in memory whole. */
export async function encodeSolidPng(width, height, [r, g, b]) {
  const row = Buffer.alloc(width * 3 + 1);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const deflate = createDeflate({ level: 9 });
  const parts = [];
  deflate.on("data", (part) => parts.push(part));
  const finished = new Promise((resolve, reject) => deflate.on("end", resolve).on("error", reject));
  for (let y = 0; y < height; y++) {
    if (!deflate.write(row)) await new Promise((resolve) => deflate.once("drain", resolve));
  }
  deflate.end();
  await finished;
  return pngFile(width, height, 8, 2, Buffer.concat(parts)); // 8 bits, truecolour
}

/**
 * An animated PNG of `frames` frames: the first covers the whole picture in one colour, every later one
 * changes a single pixel, so hundreds of frames of 4096 x 4096 fit in some tens of kilobytes, yet an engine
 * that keeps its frames keeps each one whole. `declared` is the count the animation control claims.
 */
export async function encodeAnimatedPng(width, height, frames, { declared = frames, delayMs = 10 } = {}) {
  const still = await encodeSolidPng(width, height, [200, 40, 90]);
  const signature = still.subarray(0, 8);
  const header = still.subarray(8, 33);
  const data = still.subarray(33, still.length - 12);
  const control = (sequence, w, h, x) => {
    const body = Buffer.alloc(26);
    body.writeUInt32BE(sequence, 0);
    body.writeUInt32BE(w, 4);
    body.writeUInt32BE(h, 8);
    body.writeUInt32BE(x, 12);
    body.writeUInt16BE(delayMs, 20);
    body.writeUInt16BE(1000, 22);
    return chunk("fcTL", body);
  };
  const animation = Buffer.alloc(8);
  animation.writeUInt32BE(declared, 0);
  const parts = [signature, header, chunk("acTL", animation), control(0, width, height, 0), data];
  for (let frame = 1, sequence = 1; frame < frames; frame++) {
    parts.push(control(sequence++, 1, 1, frame % width));
    const pixel = deflateSync(Buffer.from([0, frame & 0xff, 255 - (frame & 0xff), 60]));
    const sequenced = Buffer.alloc(4);
    sequenced.writeUInt32BE(sequence++, 0);
    parts.push(chunk("fdAT", Buffer.concat([sequenced, pixel])));
  }
  parts.push(chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

/** Width and height from a PNG's header. */
export function pngSize(bytes) {
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}
