import { describe, expect, it } from "vitest";
import { MAX_PICTURE_PIXELS, fitsPixelCap, readPictureHeader } from "./pictureSize";
import { pngHeader } from "./testing";

const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((part) => (typeof part === "string" ? [...part].map((c) => c.charCodeAt(0)) : part)));
const le16 = (n: number) => [n & 0xff, n >> 8];
const le24 = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const be16 = (n: number) => [n >> 8, n & 0xff];

// A JPEG start: SOI, a JFIF APP0 segment, a table segment, then the frame header.
const jfif = [0xff, 0xd8, 0xff, 0xe0, ...be16(16), ...bytes("JFIF", [0, 1, 1, 0, 0, 1, 0, 1, 0, 0])];
const quantTable = [0xff, 0xdb, ...be16(4), 0, 0];
const frame = (marker: number, width: number, height: number) => [
  0xff,
  marker,
  ...be16(17),
  8,
  ...be16(height),
  ...be16(width),
  3,
];
const jpeg = (...rest: number[]) => Uint8Array.from([...jfif, ...quantTable, ...rest]);

const gif = (screen: [number, number], ...rest: number[]) =>
  bytes("GIF89a", [...le16(screen[0]), ...le16(screen[1]), 0, 0, 0], rest);
const graphicControl = [0x21, 0xf9, 4, 0, 0, 0, 0, 0];
const imageDescriptor = (left: number, top: number, width: number, height: number) => [
  0x2c,
  ...le16(left),
  ...le16(top),
  ...le16(width),
  ...le16(height),
  0,
];

const riff = (chunk: string, body: number[]) => bytes("RIFF", [0, 0, 0, 0], "WEBP", chunk, [0, 0, 0, 0], body);
// VP8L: signature 0x2f, then width-1 and height-1 in 14 bits each.
const vp8lSize = (width: number, height: number) => {
  const bits = (width - 1) | ((height - 1) << 14);
  return [0x2f, bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff, (bits >>> 24) & 0xff];
};

describe("readPictureHeader", () => {
  it.each([
    { name: "PNG", file: pngHeader(20000, 20000), expected: { kind: "size", width: 20000, height: 20000 } },
    { name: "PNG of one pixel", file: pngHeader(1, 1), expected: { kind: "size", width: 1, height: 1 } },
    {
      name: "PNG of the largest width",
      file: pngHeader(0xffffffff, 2),
      expected: { kind: "size", width: 0xffffffff, height: 2 },
    },
    {
      name: "baseline JPEG",
      file: jpeg(...frame(0xc0, 640, 480)),
      expected: { kind: "size", width: 640, height: 480 },
    },
    {
      name: "progressive JPEG",
      file: jpeg(...frame(0xc2, 16000, 9000)),
      expected: { kind: "size", width: 16000, height: 9000 },
    },
    {
      name: "JPEG with fill bytes and a Huffman table before the frame",
      file: jpeg(0xff, 0xff, 0xc4, ...be16(3), 0, ...frame(0xc1, 3, 2)),
      expected: { kind: "size", width: 3, height: 2 },
    },
    { name: "GIF screen", file: gif([300, 200], 0x3b), expected: { kind: "size", width: 300, height: 200 } },
    {
      name: "GIF whose first frame is larger than its screen",
      file: gif([1, 1], ...graphicControl, ...imageDescriptor(10, 0, 20000, 20000)),
      expected: { kind: "size", width: 20010, height: 20000 },
    },
    {
      name: "WebP lossy",
      file: riff("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(800), ...le16(600)]),
      expected: { kind: "size", width: 800, height: 600 },
    },
    {
      name: "WebP lossless",
      file: riff("VP8L", vp8lSize(16384, 3)),
      expected: { kind: "size", width: 16384, height: 3 },
    },
    {
      name: "WebP extended",
      file: riff("VP8X", [0, 0, 0, 0, ...le24(19999), ...le24(29999)]),
      expected: { kind: "size", width: 20000, height: 30000 },
    },

    { name: "nothing", file: bytes(), expected: { kind: "truncated" } },
    { name: "part of the PNG signature", file: pngHeader(5, 5).slice(0, 4), expected: { kind: "truncated" } },
    { name: "PNG cut inside the header chunk", file: pngHeader(5, 5).slice(0, 23), expected: { kind: "truncated" } },
    { name: "JPEG cut inside a segment before the frame", file: jpeg().slice(0, 12), expected: { kind: "truncated" } },
    {
      name: "JPEG cut inside the frame header",
      file: jpeg(...frame(0xc0, 5, 5)).slice(0, jfif.length + quantTable.length + 6),
      expected: { kind: "truncated" },
    },
    { name: "GIF cut before its first frame", file: gif([1, 1], ...graphicControl), expected: { kind: "truncated" } },
    {
      name: "WebP cut inside the extended header",
      file: riff("VP8X", [0, 0, 0, 0, 1]),
      expected: { kind: "truncated" },
    },

    {
      name: "SVG",
      file: bytes('<svg xmlns="http://www.w3.org/2000/svg" width="20000"/>'),
      expected: { kind: "unknown" },
    },
    { name: "BMP", file: bytes("BM", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), expected: { kind: "unknown" } },
    { name: "an HTML error page", file: bytes("<!doctype html><title>404</title>"), expected: { kind: "unknown" } },
    {
      name: "PNG signature without a header chunk",
      file: bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0], "IDAT", [0, 0, 0, 0, 0, 0, 0, 0]),
      expected: { kind: "unknown" },
    },
    { name: "JPEG with scan data before any frame", file: jpeg(0xff, 0xda, ...be16(2)), expected: { kind: "unknown" } },
    { name: "GIF of an unknown version", file: bytes("GIF90a", [1, 0, 1, 0, 0, 0, 0]), expected: { kind: "unknown" } },
    {
      name: "RIFF that is not WebP",
      file: bytes("RIFF", [0, 0, 0, 0], "WAVEfmt ", [0, 0, 0, 0]),
      expected: { kind: "unknown" },
    },
  ])("$name", ({ file, expected }) => {
    expect(readPictureHeader(file)).toEqual(expected);
  });
});

describe("fitsPixelCap", () => {
  it.each([
    [4096, 4096, true],
    [16384, 1024, true],
    [4097, 4096, false],
    [20000, 20000, false],
    [0xffffffff, 0xffffffff, false],
  ])("%i x %i fits: %s", (width, height, fits) => {
    expect(fitsPixelCap(width, height)).toBe(fits);
    expect(width * height <= MAX_PICTURE_PIXELS).toBe(fits);
  });
});
