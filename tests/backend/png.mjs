// A minimal PNG writer (8-bit RGB or 1-bit blank, no interlace) for pictures the tests and the backend make on the fly.
import { crc32, deflateSync } from "node:zlib";

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Signature, header, the one compressed data chunk of the rows (each led by its filter byte), end.
function pngFile(width, height, bitDepth, colourType, rows, deflateOptions = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = bitDepth;
  header[9] = colourType;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, deflateOptions)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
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
  return pngFile(width, height, 8, 2, raw); // 8 bits, truecolour
}

/**
 * A black PNG of any size that stays small on the wire (1 bit a pixel, every row alike): what a picture
 * of absurd dimensions looks like when someone means harm. Decoded, it still takes four bytes a pixel.
 */
export function encodeBlankPng(width, height) {
  const stride = Math.ceil(width / 8) + 1;
  return pngFile(width, height, 1, 0, Buffer.alloc(stride * height), { level: 9 }); // 1 bit, greyscale
}

/** Width and height from a PNG's header. */
export function pngSize(bytes) {
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}
