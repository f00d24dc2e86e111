import { deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { dataUrlBytes, isWholePicture } from "./wholePicture";

const bytes = (...parts: (number[] | string | Uint8Array)[]) =>
  Uint8Array.from(
    parts.flatMap((part) => (typeof part === "string" ? Array.from(part, (c) => c.charCodeAt(0)) : Array.from(part))),
  );
const u16 = (n: number) => [n >> 8, n & 0xff];
const u32be = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const u32le = (n: number) => u32be(n).reverse();
const segment = (marker: number, body: number[]) => [0xff, marker, ...u16(body.length + 2), ...body];

// A JPEG whose EXIF block holds a whole thumbnail, with its own end marker, and two scans whose data
// holds stuffed bytes, a restart marker and fill bytes.
const thumbnail = [0xff, 0xd8, ...segment(0xdb, [0, 1, 2]), 0xff, 0xd9];
const scan = [0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0xff];
const jpeg = bytes(
  [0xff, 0xd8],
  segment(0xe1, [...bytes("Exif\0\0"), ...thumbnail]),
  segment(0xdb, [0, 9, 9, 9]),
  segment(0xc2, [8, 0, 16, 0, 16, 1, 1, 0x11, 0]),
  segment(0xc4, [0, 1, 2]),
  segment(0xda, [1, 1, 0, 0, 63, 0]),
  scan,
  segment(0xc4, [0x10, 3]),
  segment(0xda, [1, 1, 0, 0, 63, 0]),
  scan,
  [0xff, 0xd9],
);

const pngChunk = (type: string, data: Uint8Array) => bytes(u32be(data.length), type, data, [0, 0, 0, 0]);
const png = bytes(
  [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  pngChunk("IHDR", bytes(u32be(2), u32be(2), [8, 2, 0, 0, 0])),
  pngChunk("IDAT", deflateSync(new Uint8Array(14))),
  pngChunk("IEND", new Uint8Array(0)),
);

// Global colour table of two colours, a graphic control extension, one image, the trailer.
const gif = bytes(
  "GIF89a",
  [2, 0, 2, 0, 0x80, 0, 0],
  [0, 0, 0, 255, 255, 255],
  [0x21, 0xf9, 4, 0, 0, 0, 0, 0],
  [0x2c, 0, 0, 0, 0, 2, 0, 2, 0, 0],
  [2, 2, 0x44, 0x01, 0],
  [0x3b],
);

const webpBody = bytes("WEBP", "VP8L", u32le(5), [0x2f, 1, 0, 0, 0]);
const webp = bytes("RIFF", u32le(webpBody.length), webpBody);

describe("isWholePicture", () => {
  it.each([
    ["JPEG", jpeg],
    ["PNG", png],
    ["GIF", gif],
    ["WebP", webp],
  ])("a whole %s is whole, and every shorter piece of it is not", (_name, file) => {
    expect(isWholePicture(file)).toBe(true);
    for (let length = 0; length < file.length; length++) {
      // Below 12 bytes no signature can be told apart, and such a piece is left to the engine.
      if (length >= 12 && isWholePicture(file.subarray(0, length)))
        throw new Error(`${length} of ${file.length} bytes taken as whole`);
    }
  });

  it.each([
    ["a JPEG with bytes after its end marker", bytes(jpeg, [0, 0, 0x12])],
    ["a PNG with bytes after its last chunk", bytes(png, "junk")],
    ["a format it does not read", bytes("BM", [1, 2, 3])],
    ["an empty file", new Uint8Array(0)],
  ])("%s is left to the engine", (_name, file) => {
    expect(isWholePicture(file)).toBe(true);
  });

  it("a JPEG cut inside its scan data, past the thumbnail's end marker, is not whole", () => {
    expect(isWholePicture(jpeg.subarray(0, jpeg.length - 3))).toBe(false);
    expect(isWholePicture(bytes([0xff, 0xd8], segment(0xe1, thumbnail)).subarray(0, 10))).toBe(false);
  });
});

describe("dataUrlBytes", () => {
  it.each([
    ["data:image/png;base64,AQID", [1, 2, 3]],
    ["DATA:image/png;BASE64,AQID", [1, 2, 3]],
    ["data:image/png,abc", null],
    ["https://example.test/a.png", null],
    ["data:image/png;base64,@@@", null],
  ])("%s", (url, expected) => {
    const result = dataUrlBytes(url);
    expect(result === null ? null : Array.from(result)).toEqual(expected);
  });
});
