// Small writers of the pictures others may choose to cost every viewer: GIFs (frames far larger than their
// screen, a transparent first frame), an animated WebP whose first frame is far larger than its canvas, an
// EXIF orientation spliced into a JPEG, a PNG whose body is noise, and a PNG stored interlaced, which a
// decoder must hold whole. The window tests and the picture benchmark serve them.

import { randomBytes } from "node:crypto";
import { createDeflate } from "node:zlib";

import { chunk } from "../backend/png.mjs";

const u16 = (value) => Buffer.from([value & 0xff, (value >> 8) & 0xff]);

// GIF's variable-width LZW over colour indices, as its decoders read it: codes grow a bit each time the
// table reaches a power of two, and the table starts anew at 4096 entries.
function lzw(count, indices, minSize = 2) {
  const clear = 1 << minSize;
  const table = new Int32Array(4096 * 256).fill(-1);
  const bytes = [];
  let accumulator = 0;
  let bits = 0;
  let width = minSize + 1;
  let next = clear + 2;
  const used = [];
  const put = (code) => {
    accumulator |= code << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push(accumulator & 0xff);
      accumulator >>>= 8;
      bits -= 8;
    }
  };
  const reset = () => {
    for (const key of used) table[key] = -1;
    used.length = 0;
    next = clear + 2;
    width = minSize + 1;
  };
  put(clear);
  let prefix = indices(0);
  for (let i = 1; i < count; i++) {
    const k = indices(i);
    const key = prefix * 256 + k;
    if (table[key] >= 0) {
      prefix = table[key];
      continue;
    }
    put(prefix);
    if (next < 4096) {
      table[key] = next++;
      used.push(key);
      if (next > 1 << width && width < 12) width++;
    } else {
      put(clear);
      reset();
    }
    prefix = k;
  }
  put(prefix);
  if (next >= 1 << width && width < 12) width++;
  put(clear + 1);
  if (bits > 0) bytes.push(accumulator & 0xff);
  const blocks = [Buffer.from([minSize])];
  for (let at = 0; at < bytes.length; at += 255) {
    const part = bytes.slice(at, at + 255);
    blocks.push(Buffer.from([part.length, ...part]));
  }
  blocks.push(Buffer.from([0]));
  return Buffer.concat(blocks);
}

/**
 * An animated GIF of a `screen` x `screen` screen with a table of red, blue and a third colour that is
 * transparent where a frame says so. `frames` lists each frame's side and colour index (0 red, 1 blue, 2
 * clear), placed at the screen's corner and left in place for 100 ms.
 */
export function encodeGif(screen, frames) {
  const parts = [
    Buffer.from("GIF89a"),
    u16(screen),
    u16(screen),
    Buffer.from([0xf1, 0, 0]), // a global table of four colours
    Buffer.from([255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0]),
    Buffer.from([0x21, 0xff, 0x0b, ...Buffer.from("NETSCAPE2.0"), 0x03, 0x01, 0, 0, 0]), // loop for ever
  ];
  const data = new Map();
  for (const { side, colour } of frames) {
    const key = `${side} ${colour}`;
    const every = () => colour;
    if (!data.has(key)) data.set(key, lzw(side * side, every));
    // Graphic control: left in place, 100 ms, index 2 transparent.
    parts.push(Buffer.from([0x21, 0xf9, 0x04, 0x05, 10, 0, 2, 0]));
    parts.push(Buffer.from([0x2c]), u16(0), u16(0), u16(side), u16(side), Buffer.from([0]), data.get(key));
  }
  parts.push(Buffer.from([0x3b]));
  return Buffer.concat(parts);
}

/** A 48 x 48 GIF whose frames each describe `side` x `side` pixels that a browser clips to the screen. */
export const gifWithHugeFrames = (frames = 8, side = 4096) =>
  encodeGif(
    48,
    Array.from({ length: frames }, (_, i) => ({ side, colour: i % 2 })),
  );

/** The same screen and frames as above, each frame the size of the screen. */
export const plainGif = (frames = 8) =>
  encodeGif(
    48,
    Array.from({ length: frames }, (_, i) => ({ side: 48, colour: i % 2 })),
  );

/** A fade-in: a first frame with no pixel drawn, then red and blue. */
export const gifFadingIn = () =>
  encodeGif(48, [
    { side: 48, colour: 2 },
    { side: 48, colour: 0 },
    { side: 48, colour: 1 },
  ]);

// Bits written least significant first, as WebP's lossless stream reads them.
class BitWriter {
  bytes = [];
  current = 0;
  used = 0;
  put(value, count) {
    for (let i = 0; i < count; i++) {
      this.current |= ((value >> i) & 1) << this.used;
      if (++this.used === 8) {
        this.bytes.push(this.current);
        this.current = 0;
        this.used = 0;
      }
    }
  }
  done() {
    return Buffer.from(this.used ? [...this.bytes, this.current] : this.bytes);
  }
}

const u24 = (value) => Buffer.from([value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff]);
const riffChunk = (type, body) => {
  const size = Buffer.alloc(4);
  size.writeUInt32LE(body.length);
  return Buffer.concat([Buffer.from(type), size, body, body.length % 2 ? Buffer.from([0]) : Buffer.alloc(0)]);
};

// A lossless WebP bitstream of one colour at any size: every prefix code has a single symbol, so each pixel
// costs no bit at all.
function solidLossless(width, height, [r, g, b]) {
  const bits = new BitWriter();
  bits.put(0x2f, 8);
  bits.put(width - 1, 14);
  bits.put(height - 1, 14);
  bits.put(0, 1); // no alpha
  bits.put(0, 3); // version
  bits.put(0, 1); // no transform
  bits.put(0, 1); // no colour cache
  bits.put(0, 1); // no meta prefix codes
  for (const symbol of [g, r, b, 255, 0]) {
    bits.put(1, 1); // a simple code
    bits.put(0, 1); // of one symbol
    bits.put(1, 1); // written in eight bits
    bits.put(symbol, 8);
  }
  return bits.done();
}

/**
 * The 164-byte kind of animated WebP: a canvas of 100 x 100 whose first frame is `side` x `side` pixels of one
 * colour, then a frame that fits.
 */
export function webpWithHugeFirstFrame(side = 16383) {
  const frame = (width, height, colour) =>
    riffChunk(
      "ANMF",
      Buffer.concat([
        u24(0),
        u24(0),
        u24(width - 1),
        u24(height - 1),
        u24(100),
        Buffer.from([0]),
        riffChunk("VP8L", solidLossless(width, height, colour)),
      ]),
    );
  const body = Buffer.concat([
    Buffer.from("WEBP"),
    riffChunk("VP8X", Buffer.concat([Buffer.from([0x02, 0, 0, 0]), u24(99), u24(99)])),
    riffChunk("ANIM", Buffer.from([0, 0, 0, 0, 0, 0])),
    frame(side, side, [200, 30, 30]),
    frame(100, 100, [30, 30, 200]),
  ]);
  return riffChunk("RIFF", body).subarray(0, 8 + body.length);
}

/** The JPEG with an EXIF orientation (1 to 8) right after its start, as a phone writes it. */
export function withOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26); // the value's spare half and the next directory's offset stay zero
  tiff.write("MM", 0); // big-endian
  tiff.writeUInt16BE(0x2a, 2);
  tiff.writeUInt32BE(8, 4); // the first directory
  tiff.writeUInt16BE(1, 8); // of one entry:
  tiff.writeUInt16BE(0x0112, 10); // Orientation,
  tiff.writeUInt16BE(3, 12); // a SHORT,
  tiff.writeUInt32BE(1, 14); // one of them
  tiff.writeUInt16BE(orientation, 18);
  const body = Buffer.concat([Buffer.from("Exif\0\0"), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]), body]);
  return Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
}

/** A sound header of 256 x 256, then a data chunk of noise. */
export function pngWithNoise() {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(256, 0);
  header.writeUInt32BE(256, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", randomBytes(4096)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A black RGB PNG stored interlaced (Adam7): some hundreds of kilobytes that decode whole to width x height x 3. */
export async function interlacedPng(width, height) {
  const passes = [
    [0, 0, 8, 8],
    [4, 0, 8, 8],
    [0, 4, 4, 8],
    [2, 0, 4, 4],
    [0, 2, 2, 4],
    [1, 0, 2, 2],
    [0, 1, 1, 2],
  ];
  const deflate = createDeflate({ level: 9 });
  const out = [];
  deflate.on("data", (data) => out.push(data));
  const ended = new Promise((resolve, reject) => deflate.on("end", resolve).on("error", reject));
  const zeros = Buffer.alloc(1 << 20);
  for (const [x0, y0, dx, dy] of passes) {
    const columns = Math.ceil((width - x0) / dx);
    const rows = Math.ceil((height - y0) / dy);
    // Each row is a filter byte and its pixels: all zero.
    for (let left = rows * (1 + columns * 3); left > 0; left -= zeros.length) {
      if (!deflate.write(zeros.subarray(0, Math.min(left, zeros.length)))) {
        await new Promise((resolve) => deflate.once("drain", resolve));
      }
    }
  }
  deflate.end();
  await ended;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits
  header[9] = 2; // RGB
  header[12] = 1; // Adam7
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", Buffer.concat(out)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
