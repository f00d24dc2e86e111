import { deflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { dataUrlBytes, readPicture, stillPicture } from "./format";
import type { PictureFacts } from "./format";
import { pngHeader } from "./testing";

const bytes = (...parts: (number[] | string | Uint8Array)[]) =>
  Uint8Array.from(
    parts.flatMap((part) => (typeof part === "string" ? Array.from(part, (c) => c.charCodeAt(0)) : Array.from(part))),
  );
const le16 = (n: number) => [n & 0xff, n >> 8];
const le24 = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const be16 = (n: number) => [n >> 8, n & 0xff];
const be32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const le32 = (n: number) => be32(n).reverse();

// PNG: signature, header, one data chunk, end.
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const pngChunk = (type: string, data: Uint8Array | number[]) => bytes(be32(data.length), type, data, [0, 0, 0, 0]);
const png = (width: number, height: number) =>
  bytes(
    PNG_SIGNATURE,
    pngChunk("IHDR", bytes(be32(width), be32(height), [8, 2, 0, 0, 0])),
    pngChunk("IDAT", deflateSync(new Uint8Array(14))),
    pngChunk("IEND", []),
  );

// JPEG: a segment is its marker, its length (counting itself) and its body.
const segment = (marker: number, body: number[]) => [0xff, marker, ...be16(body.length + 2), ...body];
const frame = (marker: number, width: number, height: number) =>
  segment(marker, [8, ...be16(height), ...be16(width), 1, 1, 0x11, 0]);
// An EXIF block holding a whole thumbnail with its own markers, and scan data with stuffed bytes, a
// restart marker and fill bytes.
const thumbnail = [0xff, 0xd8, ...frame(0xc0, 20000, 20000), 0xff, 0xd9];
const scanData = [0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0xff];
const scan = [...segment(0xda, [1, 1, 0, 0, 63, 0]), ...scanData];
const jpeg = (width: number, height: number, marker = 0xc2) =>
  bytes(
    [0xff, 0xd8],
    segment(0xe1, [...bytes("Exif\0\0"), ...thumbnail]),
    segment(0xdb, [0, 9, 9, 9]),
    frame(marker, width, height),
    segment(0xc4, [0, 1, 2]),
    scan,
    segment(0xc4, [0x10, 3]),
    scan,
    [0xff, 0xd9],
  );

// GIF: a screen with a two-colour table, a graphic control extension, one frame, the trailer.
const gifFrame = (left: number, top: number, width: number, height: number) => [
  0x2c,
  ...le16(left),
  ...le16(top),
  ...le16(width),
  ...le16(height),
  0,
  2,
  2,
  0x44,
  0x01,
  0,
];
const gif = (screen: [number, number], ...frames: number[][]) =>
  bytes(
    "GIF89a",
    [...le16(screen[0]), ...le16(screen[1]), 0x80, 0, 0],
    [0, 0, 0, 255, 255, 255],
    [0x21, 0xf9, 4, 0, 0, 0, 0, 0],
    ...frames,
    [0x3b],
  );

// WebP: the RIFF header with the file's length, then the first chunk.
const webp = (chunk: string, body: number[]) => {
  const rest = bytes("WEBP", chunk, le32(body.length), body);
  return bytes("RIFF", le32(rest.length), rest);
};
const vp8l = (width: number, height: number) => {
  const bits = (width - 1) | ((height - 1) << 14);
  return [0x2f, ...le32(bits >>> 0)];
};
const vp8 = (width: number, height: number) => [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(width), ...le16(height)];
const vp8x = (width: number, height: number) => [0, 0, 0, 0, ...le24(width - 1), ...le24(height - 1)];

const whole = (format: PictureFacts["format"], width: number, height: number, frames = 1): PictureFacts => ({
  format,
  size: { width, height },
  whole: true,
  frames,
});

describe("readPicture", () => {
  it.each([
    { name: "PNG", file: png(20000, 20000), facts: whole("png", 20000, 20000) },
    { name: "PNG of the largest width", file: png(0xffffffff, 2), facts: whole("png", 0xffffffff, 2) },
    {
      name: "progressive JPEG behind a thumbnail of another size",
      file: jpeg(640, 480),
      facts: whole("jpeg", 640, 480),
    },
    { name: "baseline JPEG", file: jpeg(16000, 9000, 0xc0), facts: whole("jpeg", 16000, 9000) },
    {
      name: "JPEG with fill bytes before its frame",
      file: bytes([0xff, 0xd8, 0xff, 0xff], frame(0xc1, 3, 2), scan, [0xff, 0xd9]),
      facts: whole("jpeg", 3, 2),
    },
    {
      name: "JPEG with a large picture glued after its end",
      file: bytes(jpeg(64, 64), jpeg(20000, 20000)),
      facts: whole("jpeg", 64, 64),
    },
    { name: "GIF", file: gif([2, 2], gifFrame(0, 0, 2, 2)), facts: whole("gif", 2, 2) },
    {
      name: "GIF whose first frame lies beyond its screen",
      file: gif([1, 1], gifFrame(10, 0, 20000, 20000)),
      facts: whole("gif", 20010, 20000),
    },
    {
      name: "GIF whose later frames do not grow it",
      file: gif([300, 200], gifFrame(0, 0, 2, 2), gifFrame(0, 0, 20000, 20000)),
      facts: whole("gif", 300, 200, 2),
    },
    { name: "GIF of a huge screen and no frame", file: gif([65535, 65535]), facts: whole("gif", 65535, 65535, 0) },
    { name: "WebP lossy", file: webp("VP8 ", vp8(800, 600)), facts: whole("webp", 800, 600) },
    { name: "WebP lossless", file: webp("VP8L", vp8l(16384, 3)), facts: whole("webp", 16384, 3) },
    { name: "WebP extended", file: webp("VP8X", vp8x(16383, 16383)), facts: whole("webp", 16383, 16383) },
  ])("$name", ({ file, facts }) => {
    expect(readPicture(file)).toEqual(facts);
  });

  it.each([
    ["PNG", png(5, 4)],
    ["JPEG", jpeg(5, 4)],
    ["GIF", gif([5, 4], gifFrame(0, 0, 2, 2))],
    ["WebP", webp("VP8L", vp8l(5, 4))],
  ])("a %s cut anywhere is not whole, and keeps its size once the size is in", (_name, file) => {
    const full = readPicture(file);
    for (let length = 0; length < file.length; length++) {
      const piece = readPicture(file.subarray(0, length));
      if (piece === null) continue; // too short to tell the format
      if (piece.whole) throw new Error(`${length} of ${file.length} bytes taken as whole`);
      if (piece.size !== null && piece.format !== "gif") expect(piece.size).toEqual(full?.size);
    }
  });

  it.each([
    { name: "PNG cut inside its header chunk", file: png(5, 5).subarray(0, 23), size: null },
    { name: "PNG header chunk alone", file: pngHeader(64, 32), size: { width: 64, height: 32 } },
    {
      name: "JPEG cut inside its scan, past the thumbnail's end marker",
      file: jpeg(64, 64).subarray(0, jpeg(64, 64).length - 3),
      size: { width: 64, height: 64 },
    },
    { name: "JPEG cut inside the thumbnail", file: jpeg(64, 64).subarray(0, 14), size: null },
    { name: "GIF cut before its first frame", file: gif([1, 1]).subarray(0, 19), size: null },
    {
      name: "WebP whose file is shorter than its RIFF header says",
      file: webp("VP8 ", [...vp8(7, 7), 0, 0, 0, 0]).subarray(0, -2),
      size: { width: 7, height: 7 },
    },
  ])("$name: not whole", ({ file, size }) => {
    expect(readPicture(file)).toMatchObject({ size, whole: false });
  });

  it.each([
    {
      name: "PNG signature without a header chunk",
      file: bytes(PNG_SIGNATURE, pngChunk("IDAT", [0, 0])),
      facts: { format: "png", size: null, whole: false, frames: 1 },
    },
    {
      name: "JPEG with scan data before any frame",
      file: bytes([0xff, 0xd8], scan, [0xff, 0xd9]),
      facts: { format: "jpeg", size: null, whole: false, frames: 1 },
    },
    {
      name: "JPEG with a segment shorter than its own length field",
      file: bytes([0xff, 0xd8, 0xff, 0xe0, 0, 1]),
      facts: { format: "jpeg", size: null, whole: false, frames: 1 },
    },
    {
      name: "GIF with stray bytes where a block should start",
      file: bytes(gif([9, 9], gifFrame(0, 0, 2, 2)).subarray(0, -1), [0x99]),
      facts: { format: "gif", size: { width: 9, height: 9 }, whole: false, frames: 1 },
    },
  ])("$name: damaged", ({ file, facts }) => {
    expect(readPicture(file)).toEqual(facts);
  });

  it.each([
    ["nothing", bytes()],
    ["part of the PNG signature", bytes(PNG_SIGNATURE.slice(0, 4))],
    ["an SVG", bytes('<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><image href="x.png"/></svg>')],
    ["a BMP", bytes("BM", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])],
    ["an HTML error page", bytes("<!doctype html><title>404</title>")],
    ["a GIF of an unknown version", bytes("GIF90a", [1, 0, 1, 0, 0, 0, 0])],
    ["a RIFF that is not WebP", bytes("RIFF", [0, 0, 0, 0], "WAVEfmt ", [0, 0, 0, 0])],
  ])("%s is no format read here", (_name, file) => {
    expect(readPicture(file)).toBeNull();
  });
});

// Animated files: an APNG with its animation control and frame controls, a GIF whose frames carry
// extension blocks and sub-blocks full of descriptor bytes, a WebP of frame chunks (one of odd length).
const apng = (declared: number | null, frameCount: number, { controlAfterData = false } = {}) => {
  const control = declared === null ? [] : pngChunk("acTL", bytes(be32(declared), be32(0)));
  const frameControl = (n: number) => pngChunk("fcTL", bytes(be32(n), be32(4), be32(4), new Array(14).fill(0)));
  const data = pngChunk("IDAT", deflateSync(new Uint8Array(20)));
  const later = Array.from({ length: frameCount - 1 }, (_, i) =>
    bytes(frameControl(i + 1), pngChunk("fdAT", bytes(be32(i + 2), deflateSync(new Uint8Array(20))))),
  );
  return bytes(
    PNG_SIGNATURE,
    pngChunk("IHDR", bytes(be32(4), be32(4), [8, 6, 0, 0, 0])),
    controlAfterData ? [] : control,
    frameCount > 0 ? frameControl(0) : [],
    data,
    controlAfterData ? control : [],
    ...later,
    pngChunk("IEND", []),
  );
};
/** The file up to the length field of the chunk's nth occurrence (counted from 0). */
const cutBeforeChunk = (file: Uint8Array, type: string, nth: number) => {
  const text = Array.from(file, (b) => String.fromCharCode(b)).join("");
  let at = -1;
  for (let i = 0; i <= nth; i++) at = text.indexOf(type, at + 1);
  return file.subarray(0, at - 4);
};
const gifTrickyFrame = [0x21, 0xfe, 3, 0x2c, 0x2c, 0x2c, 0, ...gifFrame(0, 0, 2, 2).slice(0, -1), 2, 0x2c, 0x2c, 0];
const anmf = (odd: boolean) => bytes("ANMF", le32(odd ? 17 : 16), new Array(odd ? 18 : 16).fill(0x41));
const animatedWebp = (frameCount: number, riffLength?: number) => {
  const rest = bytes(
    "WEBP",
    "VP8X",
    le32(10),
    [0x02, 0, 0, 0, ...le24(255), ...le24(255)],
    "ANIM",
    le32(6),
    [0, 0, 0, 0, 0, 0],
    ...Array.from({ length: frameCount }, (_, i) => anmf(i % 2 === 0)),
  );
  return bytes("RIFF", le32(riffLength ?? rest.length), rest);
};

// An EXIF block of one IFD entry, the orientation, in either byte order; a picture stored 600 x 300.
const exifBody = (orientation: number, order: "II" | "MM" = "II") => {
  const u16 = order === "II" ? le16 : be16;
  const u32 = order === "II" ? le32 : be32;
  return [
    ...bytes("Exif\0\0", order),
    ...u16(42),
    ...u32(8),
    ...u16(1),
    ...u16(0x0112),
    ...u16(3),
    ...u32(1),
    ...u16(orientation),
    0,
    0,
    ...u32(0),
  ];
};
const exif = (orientation: number, order: "II" | "MM" = "II") => segment(0xe1, exifBody(orientation, order));
const orientedJpeg = (...app1: number[][]) => bytes([0xff, 0xd8], ...app1, frame(0xc0, 600, 300), scan, [0xff, 0xd9]);

describe("the size of a JPEG turned upright by its EXIF orientation", () => {
  it.each([
    { name: "no EXIF block", file: orientedJpeg(), size: [600, 300] },
    { name: "orientation 1", file: orientedJpeg(exif(1)), size: [600, 300] },
    { name: "orientation 3, turned half", file: orientedJpeg(exif(3)), size: [600, 300] },
    { name: "orientation 6, turned a quarter", file: orientedJpeg(exif(6)), size: [300, 600] },
    { name: "orientation 8, in Motorola order", file: orientedJpeg(exif(8, "MM")), size: [300, 600] },
    { name: "orientation 5, mirrored and turned", file: orientedJpeg(exif(5)), size: [300, 600] },
    { name: "an orientation out of range", file: orientedJpeg(exif(9)), size: [600, 300] },
    { name: "only the first EXIF block counts", file: orientedJpeg(exif(1), exif(6)), size: [600, 300] },
    {
      name: "an EXIF block cut inside its entry",
      file: orientedJpeg(segment(0xe1, exifBody(6).slice(0, 24))),
      size: [600, 300],
    },
  ])("$name: $size", ({ file, size }) => {
    const facts = readPicture(file);
    expect(facts?.size && [facts.size.width, facts.size.height]).toEqual(size);
  });
});

describe("the frames of a picture", () => {
  it.each([
    { name: "a still PNG", file: png(4, 4), frames: 1 },
    { name: "an APNG that counts its frames true", file: apng(3, 3), frames: 3 },
    { name: "an APNG declaring one frame and holding 400", file: apng(1, 400), frames: 400 },
    { name: "an APNG declaring a million frames and holding two", file: apng(1_000_000, 2), frames: 1_000_000 },
    { name: "an APNG declaring no frame and holding none", file: apng(0, 0), frames: 1 },
    { name: "an APNG cut after two of its five frames", file: cutBeforeChunk(apng(5, 5), "fcTL", 2), frames: 5 },
    { name: "a lying APNG cut after two of its frames", file: cutBeforeChunk(apng(1, 5), "fcTL", 2), frames: 2 },
    {
      name: "an animation control after the picture data, which decoders ignore",
      file: apng(9, 3, { controlAfterData: true }),
      frames: 1,
    },
    { name: "frame controls without an animation control", file: apng(null, 3), frames: 1 },
    {
      name: "a GIF of three frames",
      file: gif([2, 2], gifFrame(0, 0, 2, 2), gifFrame(0, 0, 2, 2), gifFrame(0, 0, 2, 2)),
      frames: 3,
    },
    {
      name: "a GIF whose comments and picture data are full of descriptor bytes",
      file: gif([2, 2], gifTrickyFrame, gifTrickyFrame),
      frames: 2,
    },
    {
      name: "a GIF cut inside its third frame",
      file: gif([2, 2], gifFrame(0, 0, 2, 2), gifFrame(0, 0, 2, 2), gifFrame(0, 0, 2, 2)).subarray(0, 70),
      frames: 3,
    },
    { name: "a still WebP", file: webp("VP8L", vp8l(5, 4)), frames: 1 },
    { name: "a WebP of five frames, some of odd length", file: animatedWebp(5), frames: 5 },
    { name: "a WebP whose RIFF length leaves out its frames", file: animatedWebp(7, 30), frames: 7 },
    {
      name: "a WebP whose frame chunk claims more than the file",
      file: bytes(animatedWebp(2), "ANMF", le32(0xfffffff0), "ANMF", le32(0)),
      frames: 3,
    },
  ])("$name: $frames", ({ file, frames }) => {
    expect(readPicture(file)?.frames).toBe(frames);
  });
});

// A WebP animation whose frames are real pictures: each frame chunk holds a lossless picture of its size.
const realFrame = (width: number, height: number, alpha = false) => {
  const picture = bytes(alpha ? bytes("ALPH", le32(2), [0, 0]) : [], "VP8L", le32(5), vp8l(width, height), [0]);
  return bytes(
    "ANMF",
    le32(16 + picture.length),
    [0, 0, 0, 0, 0, 0],
    le24(width - 1),
    le24(height - 1),
    [0, 0, 0, 0],
    picture,
  );
};
const webpAnimation = (...frames: Uint8Array[]) => {
  const rest = bytes(
    "WEBP",
    "VP8X",
    le32(10),
    [0x12, 0, 0, 0, ...le24(63), ...le24(63)],
    "ANIM",
    le32(6),
    [0, 0, 0, 0, 0, 0],
    ...frames,
  );
  return bytes("RIFF", le32(rest.length), rest);
};
const typesOf = (file: Uint8Array) => {
  const text = Array.from(file, (b) => String.fromCharCode(b)).join("");
  return ["acTL", "fcTL", "fdAT", "ANMF", "ANIM"].filter((type) => text.includes(type));
};

describe("the first frame as a still picture", () => {
  it.each([
    { name: "an APNG of 400 frames", file: apng(1, 400), still: whole("png", 4, 4) },
    {
      name: "a GIF of three frames",
      file: gif([5, 4], gifFrame(0, 0, 2, 2), gifTrickyFrame, gifFrame(0, 0, 2, 2)),
      still: whole("gif", 5, 4),
    },
    {
      name: "a WebP of three frames",
      file: webpAnimation(realFrame(64, 64), realFrame(8, 8), realFrame(8, 8)),
      still: whole("webp", 64, 64),
    },
    {
      name: "a WebP whose first frame has an alpha chunk",
      file: webpAnimation(realFrame(16, 9, true), realFrame(64, 64)),
      still: whole("webp", 16, 9),
    },
    { name: "a still PNG, unchanged", file: png(5, 4), still: whole("png", 5, 4) },
    { name: "a JPEG, unchanged", file: jpeg(64, 64), still: whole("jpeg", 64, 64) },
  ])("$name", ({ file, still }) => {
    const facts = readPicture(file);
    if (facts === null) throw new Error("no picture");
    const made = stillPicture(file, facts.format);
    expect(readPicture(made)).toEqual(still);
    expect(typesOf(made)).toEqual([]);
    if (facts.frames === 1 && facts.format !== "gif") expect(Array.from(made)).toEqual(Array.from(file));
  });

  it("keeps the first frame's picture data of an APNG", () => {
    const file = apng(3, 3);
    const dataChunk = (png: Uint8Array) => {
      const at = cutBeforeChunk(png, "IDAT", 0).length;
      return Array.from(png.subarray(at, at + 12 + new DataView(png.buffer, png.byteOffset).getUint32(at)));
    };
    expect(dataChunk(stillPicture(file, "png"))).toEqual(dataChunk(file));
  });
});

describe("dataUrlBytes", () => {
  it.each([
    ["data:image/png;base64,AQID", [1, 2, 3]],
    ["DATA:image/png;BASE64,AQID", [1, 2, 3]],
    ["data:;base64,AQID", [1, 2, 3]],
    ["data:image/png,abc", null],
    ["https://example.test/a.png", null],
    ["data:image/png;base64,@@@", null],
  ])("%s", (url, expected) => {
    const result = dataUrlBytes(url);
    expect(result === null ? null : Array.from(result)).toEqual(expected);
  });
});
