// What a picture will cost before the engine decodes it: the engine keeps a decoded picture whole, four
// bytes a pixel, whatever size it is shown at, so a small file of huge dimensions can take gigabytes.

/**
 * The most pixels a picture from the backend or from a link may have to be shown: 4096 x 4096, about
 * 64 MB decoded. Well above any avatar, icon or banner a person makes on purpose.
 */
export const MAX_PICTURE_PIXELS = 4096 * 4096;

export function fitsPixelCap(width: number, height: number): boolean {
  return width * height <= MAX_PICTURE_PIXELS;
}

/** What the first bytes of a file say: its dimensions, that more bytes are needed, or no format read here. */
export type PictureHeader =
  | { kind: "size"; width: number; height: number }
  | { kind: "truncated" }
  | { kind: "unknown" };

const TRUNCATED: PictureHeader = { kind: "truncated" };
const UNKNOWN: PictureHeader = { kind: "unknown" };
const size = (width: number, height: number): PictureHeader => ({ kind: "size", width, height });

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function startsWith(bytes: Uint8Array, prefix: readonly number[]): boolean {
  return prefix.every((byte, i) => i >= bytes.length || bytes[i] === byte);
}

function ascii(bytes: Uint8Array, at: number, text: string): boolean {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => b[at] * 0x1000000 + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);

function png(bytes: Uint8Array): PictureHeader {
  if (bytes.length < 24) return TRUNCATED;
  if (!ascii(bytes, 12, "IHDR")) return UNKNOWN;
  return size(u32be(bytes, 16), u32be(bytes, 20));
}

// The logical screen, grown to the first frame when that frame is larger, as decoders do.
function gif(bytes: Uint8Array): PictureHeader {
  if (bytes.length < 13) return TRUNCATED;
  let width = u16le(bytes, 6);
  let height = u16le(bytes, 8);
  const flags = bytes[10];
  let at = 13 + (flags & 0x80 ? 3 << ((flags & 0x07) + 1) : 0);
  for (;;) {
    if (at >= bytes.length) return TRUNCATED;
    const block = bytes[at];
    if (block === 0x2c) {
      if (at + 9 > bytes.length) return TRUNCATED;
      width = Math.max(width, u16le(bytes, at + 1) + u16le(bytes, at + 5));
      height = Math.max(height, u16le(bytes, at + 3) + u16le(bytes, at + 7));
      return size(width, height);
    }
    if (block !== 0x21) return size(width, height); // the trailer, or damage: nothing more to grow it
    at += 2;
    for (;;) {
      if (at >= bytes.length) return TRUNCATED;
      const length = bytes[at];
      at += 1 + length;
      if (length === 0) break;
    }
  }
}

function webp(bytes: Uint8Array): PictureHeader {
  if (bytes.length < 16) return TRUNCATED;
  if (ascii(bytes, 12, "VP8X")) {
    if (bytes.length < 30) return TRUNCATED;
    return size(u24le(bytes, 24) + 1, u24le(bytes, 27) + 1);
  }
  if (ascii(bytes, 12, "VP8L")) {
    if (bytes.length < 25) return TRUNCATED;
    if (bytes[20] !== 0x2f) return UNKNOWN;
    const bits = bytes[21] | (bytes[22] << 8) | (bytes[23] << 16) | (bytes[24] << 24);
    return size((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (ascii(bytes, 12, "VP8 ")) {
    if (bytes.length < 30) return TRUNCATED;
    if (bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) return UNKNOWN;
    return size(u16le(bytes, 26) & 0x3fff, u16le(bytes, 28) & 0x3fff);
  }
  return UNKNOWN;
}

// Start-of-frame markers: C0 to CF except C4 (tables), C8 (reserved) and CC (arithmetic conditioning).
const isStartOfFrame = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

function jpeg(bytes: Uint8Array): PictureHeader {
  let at = 2;
  for (;;) {
    if (at + 1 >= bytes.length) return TRUNCATED;
    if (bytes[at] !== 0xff) return UNKNOWN;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    // Markers without a length: the restart markers and TEM.
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return UNKNOWN; // image data before any frame header
    if (at + 4 > bytes.length) return TRUNCATED;
    if (isStartOfFrame(marker)) {
      if (at + 9 > bytes.length) return TRUNCATED;
      return size(u16be(bytes, at + 7), u16be(bytes, at + 5));
    }
    const length = u16be(bytes, at + 2);
    if (length < 2) return UNKNOWN;
    at += 2 + length;
  }
}

/** The dimensions that the start of a PNG, JPEG, GIF or WebP file gives. */
export function readPictureHeader(bytes: Uint8Array): PictureHeader {
  if (bytes.length === 0) return TRUNCATED;
  if (startsWith(bytes, PNG_SIGNATURE)) return bytes.length < 8 ? TRUNCATED : png(bytes);
  if (startsWith(bytes, [0xff, 0xd8])) return bytes.length < 2 ? TRUNCATED : jpeg(bytes);
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) {
    if (bytes.length < 6) return TRUNCATED;
    return ascii(bytes, 0, "GIF87a") || ascii(bytes, 0, "GIF89a") ? gif(bytes) : UNKNOWN;
  }
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46])) {
    if (bytes.length < 12) return TRUNCATED;
    return ascii(bytes, 8, "WEBP") ? webp(bytes) : UNKNOWN;
  }
  return UNKNOWN;
}
