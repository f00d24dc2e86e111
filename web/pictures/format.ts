// What a picture file's own structure says: its format, its dimensions, and whether the file holds all of
// its picture. Read before the engine gets the file: the engine keeps a decoded picture whole, four bytes
// a pixel, whatever size it is shown at, and it loads a file cut off part-way with its full size yet draws
// nothing, or only its top. One walker per format answers both questions.

import { hasPrefix, hasText, PNG_SIGNATURE, u16be, u16le, u24le, u32be, u32le } from "./byteFields";

export type PictureFormat = "png" | "jpeg" | "gif" | "webp";

/** The media type each format is handed to the engine as, whatever a server or a data URL called it. */
export const PICTURE_TYPES: Readonly<Record<PictureFormat, string>> = {
  png: "image/png",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
};

export interface PictureSize {
  width: number;
  height: number;
}

export interface PictureFacts {
  format: PictureFormat;
  /** What a decoder takes the picture's size to be; null when the file ends, or is damaged, before it says. */
  size: PictureSize | null;
  /** The file runs to its format's end mark; never true without a size. */
  whole: boolean;
  /**
   * The frames an engine would animate, as far as the file was read: 1 for a still picture. Where a file
   * both declares a count and holds frames, the larger of the two, so a lying count never hides frames.
   */
  frames: number;
}

type Walk = Omit<PictureFacts, "format">;

const cut = (size: PictureSize | null, frames = 1): Walk => ({ size, whole: false, frames });

/**
 * PNG: the header chunk first, then chunk after chunk up to the closing IEND. An animation control chunk
 * before the picture data makes it animated: its count, or the frame controls that follow where they are
 * more (decoders draw the frames a file holds).
 */
function png(bytes: Uint8Array): Walk {
  if (bytes.length >= 16 && !hasText(bytes, 12, "IHDR")) return cut(null);
  const size = bytes.length >= 24 ? { width: u32be(bytes, 16), height: u32be(bytes, 20) } : null;
  let declared: number | null = null;
  let controls = 0;
  let dataSeen = false;
  const frames = () => (declared === null ? 1 : Math.max(declared, controls, 1));
  for (let at = PNG_SIGNATURE.length; at + 12 <= bytes.length; ) {
    const end = at + 12 + u32be(bytes, at);
    if (hasText(bytes, at + 4, "acTL") && !dataSeen) declared ??= u32be(bytes, at + 8);
    if (end > bytes.length) break;
    if (hasText(bytes, at + 4, "IDAT")) dataSeen = true;
    else if (hasText(bytes, at + 4, "fcTL")) controls++;
    else if (hasText(bytes, at + 4, "IEND")) return { size, whole: size !== null, frames: frames() };
    at = end;
  }
  return cut(size, frames());
}

// Start-of-frame markers: C0 to CF except C4 (tables), C8 (reserved) and CC (arithmetic conditioning).
const isStartOfFrame = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
// Markers without a length: the restart markers and TEM.
const standsAlone = (marker: number) => (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01;

/** Past the entropy-coded data after a scan header: the offset of the next marker, or -1 at the end. */
function endOfScan(bytes: Uint8Array, from: number): number {
  for (let at = from; at + 1 < bytes.length; at++) {
    if (bytes[at] !== 0xff) continue;
    const next = bytes[at + 1];
    // A stuffed zero, the restart markers and fill bytes belong to the scan.
    if (next === 0x00 || standsAlone(next) || next === 0xff) continue;
    return at;
  }
  return -1;
}

/**
 * The orientation an APP1 segment's EXIF block gives the picture, 1 to 8, or 1 where it gives none. The
 * engine turns a JPEG upright by it, so 5 to 8, which turn it a quarter, swap its width and height.
 */
function exifOrientation(bytes: Uint8Array, from: number, end: number): number {
  if (!hasText(bytes, from, "Exif\0\0")) return 1;
  const tiff = from + 6;
  const little = hasText(bytes, tiff, "II");
  if (tiff + 8 > end || (!little && !hasText(bytes, tiff, "MM"))) return 1;
  const u16 = (at: number) => (little ? u16le(bytes, at) : u16be(bytes, at));
  const firstIfd = tiff + (little ? u32le(bytes, tiff + 4) : u32be(bytes, tiff + 4));
  if (firstIfd + 2 > end) return 1;
  for (let entry = firstIfd + 2, left = u16(firstIfd); left > 0 && entry + 12 <= end; left--, entry += 12) {
    if (u16(entry) !== 0x0112) continue;
    const orientation = u16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  return 1;
}

/**
 * JPEG: the segments from the start marker, the first frame header giving the size, up to the end-of-image
 * marker. An embedded thumbnail's markers lie inside a segment and are skipped with it, and anything glued
 * after the end marker is never looked at, as decoders do. The size is the upright picture's.
 */
function jpeg(bytes: Uint8Array): Walk {
  let stored: PictureSize | null = null;
  let orientation: number | null = null;
  const upright = (): PictureSize | null =>
    stored !== null && (orientation ?? 1) >= 5 ? { width: stored.height, height: stored.width } : stored;
  let at = 2;
  while (at + 1 < bytes.length) {
    if (bytes[at] !== 0xff) return cut(upright());
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1; // a fill byte
      continue;
    }
    at += 2;
    if (marker === 0xd9) return { size: upright(), whole: stored !== null, frames: 1 };
    if (standsAlone(marker)) continue;
    if (at + 2 > bytes.length) break;
    const length = u16be(bytes, at);
    if (length < 2) return cut(upright());
    if (isStartOfFrame(marker) && stored === null) {
      if (at + 7 > bytes.length) break;
      stored = { width: u16be(bytes, at + 5), height: u16be(bytes, at + 3) };
    }
    // Only the first EXIF block counts, as in the engine.
    if (marker === 0xe1 && orientation === null && hasText(bytes, at + 2, "Exif\0\0")) {
      orientation = exifOrientation(bytes, at + 2, Math.min(at + length, bytes.length));
    }
    if (marker === 0xda && stored === null) return cut(null); // picture data before any frame header
    at += length;
    if (at > bytes.length) break;
    if (marker === 0xda) {
      at = endOfScan(bytes, at);
      if (at < 0) break;
    }
  }
  return cut(upright());
}

const colourTable = (flags: number) => (flags & 0x80 ? 3 << ((flags & 0x07) + 1) : 0);

/** Past a GIF block's sub-blocks, which end at an empty one. */
function subBlocksEnd(bytes: Uint8Array, from: number): number {
  let at = from;
  while (at < bytes.length && bytes[at] !== 0) at += bytes[at] + 1;
  return at + 1;
}

/**
 * GIF: the blocks after the screen descriptor up to the trailer. The size is the screen, grown to the first
 * frame where that frame is larger, as decoders do; later frames are drawn inside it. Every image
 * descriptor is a frame.
 */
function gif(bytes: Uint8Array): Walk {
  if (bytes.length < 13) return cut(null, 0);
  const screen = { width: u16le(bytes, 6), height: u16le(bytes, 8) };
  let size: PictureSize | null = null;
  let frames = 0;
  let at = 13 + colourTable(bytes[10]);
  while (at < bytes.length) {
    const block = bytes[at];
    if (block === 0x3b) return { size: size ?? screen, whole: true, frames };
    if (block === 0x21) {
      at = subBlocksEnd(bytes, at + 2);
    } else if (block === 0x2c) {
      if (at + 10 > bytes.length) break;
      frames++;
      size ??= {
        width: Math.max(screen.width, u16le(bytes, at + 1) + u16le(bytes, at + 5)),
        height: Math.max(screen.height, u16le(bytes, at + 3) + u16le(bytes, at + 7)),
      };
      at = subBlocksEnd(bytes, at + 10 + colourTable(bytes[at + 9]) + 1);
    } else {
      return cut(size ?? screen, frames); // damage: decoders stop here and keep what they have
    }
  }
  return cut(size, frames);
}

function webpSize(bytes: Uint8Array): PictureSize | null {
  if (hasText(bytes, 12, "VP8X")) {
    return bytes.length < 30 ? null : { width: u24le(bytes, 24) + 1, height: u24le(bytes, 27) + 1 };
  }
  if (hasText(bytes, 12, "VP8L")) {
    if (bytes.length < 25 || bytes[20] !== 0x2f) return null;
    const bits = u32le(bytes, 21);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (hasText(bytes, 12, "VP8 ")) {
    if (bytes.length < 30 || bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) return null;
    return { width: u16le(bytes, 26) & 0x3fff, height: u16le(bytes, 28) & 0x3fff };
  }
  return null;
}

/** The animation frame chunks of a WebP file, counted through every chunk present, whatever RIFF says. */
function webpFrames(bytes: Uint8Array): number {
  let frames = 0;
  for (let at = 12; at + 8 <= bytes.length; at += 8 + u32le(bytes, at + 4) + (u32le(bytes, at + 4) & 1)) {
    if (hasText(bytes, at, "ANMF")) frames++;
  }
  return Math.max(frames, 1);
}

/**
 * WebP: the first chunk gives the size (the canvas of an extended file), the RIFF header the file's length;
 * an animated file holds one chunk per frame.
 */
function webp(bytes: Uint8Array): Walk {
  const size = webpSize(bytes);
  return { size, whole: size !== null && bytes.length >= 8 + u32le(bytes, 4), frames: webpFrames(bytes) };
}

/** The facts of a PNG, JPEG, GIF or WebP file; null for any other content (SVG, HTML, AVIF, BMP, ...). */
export function readPicture(bytes: Uint8Array): PictureFacts | null {
  if (hasPrefix(bytes, PNG_SIGNATURE)) return { format: "png", ...png(bytes) };
  if (hasPrefix(bytes, [0xff, 0xd8])) return { format: "jpeg", ...jpeg(bytes) };
  if (hasText(bytes, 0, "GIF87a") || hasText(bytes, 0, "GIF89a")) return { format: "gif", ...gif(bytes) };
  if (hasText(bytes, 0, "RIFF") && hasText(bytes, 8, "WEBP")) return { format: "webp", ...webp(bytes) };
  return null;
}

/** A frame's place on the canvas, as the file gives it. */
interface FrameBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

function frameBoxes(bytes: Uint8Array, format: PictureFormat): FrameBox[] {
  const boxes: FrameBox[] = [];
  if (format === "png") {
    for (let at = PNG_SIGNATURE.length; at + 12 <= bytes.length; at += 12 + u32be(bytes, at)) {
      if (!hasText(bytes, at + 4, "fcTL") || at + 8 + 20 > bytes.length) continue;
      const [width, height, x, y] = [12, 16, 20, 24].map((offset) => u32be(bytes, at + offset));
      boxes.push({ x, y, width, height });
    }
  } else if (format === "gif") {
    for (let at = 13 + colourTable(bytes[10]); at < bytes.length && bytes[at] !== 0x3b; ) {
      if (bytes[at] === 0x21) {
        at = subBlocksEnd(bytes, at + 2);
      } else if (bytes[at] === 0x2c && at + 10 <= bytes.length) {
        const [x, y, width, height] = [1, 3, 5, 7].map((offset) => u16le(bytes, at + offset));
        boxes.push({ x, y, width, height });
        at = subBlocksEnd(bytes, at + 10 + colourTable(bytes[at + 9]) + 1);
      } else {
        break;
      }
    }
  } else if (format === "webp") {
    for (let at = 12; at + 8 <= bytes.length; at += 8 + u32le(bytes, at + 4) + (u32le(bytes, at + 4) & 1)) {
      if (!hasText(bytes, at, "ANMF") || at + 20 > bytes.length) continue;
      const [x, y] = [8, 11].map((offset) => u24le(bytes, at + offset) * 2);
      const [width, height] = [14, 17].map((offset) => u24le(bytes, at + offset) + 1);
      boxes.push({ x, y, width, height });
    }
  }
  return boxes;
}

/**
 * Whether every frame of an animation lies on its canvas. A frame larger than the canvas or placed outside
 * it is decoded whole by the engine before it is clipped, so what such a file costs cannot be judged by its
 * canvas (a 48 x 48 GIF of 4096 x 4096 frames).
 */
export function framesOnCanvas(bytes: Uint8Array, format: PictureFormat, canvas: PictureSize): boolean {
  return frameBoxes(bytes, format).every(
    (box) => box.x + box.width <= canvas.width && box.y + box.height <= canvas.height,
  );
}

/** PNG without its animation: the chunks of frames after the first, and those that announce them, go. */
function stillPng(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  const kept: Uint8Array[] = [bytes.subarray(0, PNG_SIGNATURE.length)];
  let at = PNG_SIGNATURE.length;
  while (at + 12 <= bytes.length) {
    const end = Math.min(at + 12 + u32be(bytes, at), bytes.length);
    if (!["acTL", "fcTL", "fdAT"].some((type) => hasText(bytes, at + 4, type))) kept.push(bytes.subarray(at, end));
    at = end;
  }
  kept.push(bytes.subarray(at));
  return joined(kept);
}

/** GIF up to the end of its first frame, closed by the trailer. */
function stillGif(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  let at = 13 + colourTable(bytes[10]);
  while (at < bytes.length) {
    if (bytes[at] === 0x21) {
      at = subBlocksEnd(bytes, at + 2);
    } else if (bytes[at] === 0x2c && at + 10 <= bytes.length) {
      const end = Math.min(subBlocksEnd(bytes, at + 10 + colourTable(bytes[at + 9]) + 1), bytes.length);
      return joined([bytes.subarray(0, end), Uint8Array.of(0x3b)]);
    } else {
      break;
    }
  }
  return joined([bytes]);
}

/** WebP of the first animation frame's own picture chunks, on a canvas of that frame's size. */
function stillWebp(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  for (let at = 12; at + 8 <= bytes.length; at += 8 + u32le(bytes, at + 4) + (u32le(bytes, at + 4) & 1)) {
    if (!hasText(bytes, at, "ANMF") || at + 24 > bytes.length) continue;
    const frame = bytes.subarray(at + 24, Math.min(at + 8 + u32le(bytes, at + 4), bytes.length));
    const header = new Uint8Array(18);
    header.set([0x56, 0x50, 0x38, 0x58, 10, 0, 0, 0]); // "VP8X", ten bytes
    header[8] = hasText(frame, 0, "ALPH") ? 0x10 : 0;
    header.set(bytes.subarray(at + 14, at + 20), 12); // the frame's width and height, less one each
    const body = joined([Uint8Array.from("WEBP", (c) => c.charCodeAt(0)), header, frame]);
    const riff = Uint8Array.of(
      0x52,
      0x49,
      0x46,
      0x46,
      ...[0, 8, 16, 24].map((shift) => (body.length >>> shift) & 0xff),
    );
    return joined([riff, body]);
  }
  return joined([bytes]);
}

function joined(parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

/**
 * The picture's first frame alone, as a still file of its format: an engine asked to decode an animated
 * file decodes every frame of it, even to draw only the first.
 */
export function stillPicture(bytes: Uint8Array, format: PictureFormat): Uint8Array<ArrayBuffer> {
  if (format === "png") return stillPng(bytes);
  if (format === "gif") return stillGif(bytes);
  if (format === "webp") return stillWebp(bytes);
  return joined([bytes]);
}

/** The bytes of a base64 data URL, or null when it is not one. */
export function dataUrlBytes(url: string): Uint8Array<ArrayBuffer> | null {
  const prefix = /^data:[^,]*;base64,/i.exec(url);
  if (prefix === null) return null;
  let text: string;
  try {
    text = atob(url.slice(prefix[0].length));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}
