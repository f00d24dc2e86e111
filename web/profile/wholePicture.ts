// Whether a picture file holds all of its picture, read from the format's own structure. A file cut off
// part-way (an interrupted copy or download) still loads in the webview with its full size, but the
// engine draws nothing, or only its top, so the pipeline refuses it before decoding.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const startsWith = (bytes: Uint8Array, head: number[]) => head.every((b, i) => bytes[i] === b);
const ascii = (bytes: Uint8Array, at: number, length: number) =>
  String.fromCharCode(...bytes.subarray(at, at + length));
const u16be = (bytes: Uint8Array, at: number) => (bytes[at] << 8) | bytes[at + 1];
const u32be = (bytes: Uint8Array, at: number) => bytes[at] * 0x1000000 + (bytes[at + 1] << 16) + u16be(bytes, at + 2);
const u32le = (bytes: Uint8Array, at: number) =>
  (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

/** Past the scan data that follows a start-of-scan header: the offset of the next marker, or -1 at the end. */
function endOfScan(bytes: Uint8Array, from: number): number {
  for (let at = from; at + 1 < bytes.length; at++) {
    if (bytes[at] !== 0xff) continue;
    const next = bytes[at + 1];
    // Stuffed zero, restart markers and fill bytes belong to the scan.
    if (next === 0x00 || (next >= 0xd0 && next <= 0xd7) || next === 0xff) continue;
    return at;
  }
  return -1;
}

/** JPEG: the segments from the start marker, then the end-of-image marker. An embedded thumbnail's end marker lies inside a segment and is skipped with it. */
function wholeJpeg(bytes: Uint8Array): boolean {
  let at = 2;
  while (at + 1 < bytes.length) {
    if (bytes[at] !== 0xff) return false;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    at += 2;
    if (marker === 0xd9) return true;
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) continue;
    if (at + 2 > bytes.length) return false;
    at += u16be(bytes, at);
    if (at > bytes.length) return false;
    if (marker === 0xda) {
      at = endOfScan(bytes, at);
      if (at < 0) return false;
    }
  }
  return false;
}

/** PNG: chunk after chunk, up to the closing IEND chunk. */
function wholePng(bytes: Uint8Array): boolean {
  let at = PNG_SIGNATURE.length;
  while (at + 12 <= bytes.length) {
    const end = at + 12 + u32be(bytes, at);
    if (end > bytes.length) return false;
    if (ascii(bytes, at + 4, 4) === "IEND") return true;
    at = end;
  }
  return false;
}

/** GIF: the blocks after the header, up to the trailer byte. */
function wholeGif(bytes: Uint8Array): boolean {
  const colourTable = (flags: number) => (flags & 0x80 ? 3 * (1 << ((flags & 0x07) + 1)) : 0);
  const skipSubBlocks = (from: number) => {
    let at = from;
    while (at < bytes.length && bytes[at] !== 0) at += bytes[at] + 1;
    return at + 1;
  };
  let at = 13 + colourTable(bytes[10]);
  while (at < bytes.length) {
    const block = bytes[at];
    if (block === 0x3b) return true;
    if (block === 0x21) at = skipSubBlocks(at + 2);
    else if (block === 0x2c) {
      if (at + 10 > bytes.length) return false;
      at = skipSubBlocks(at + 10 + colourTable(bytes[at + 9]) + 1);
    } else return false;
  }
  return false;
}

/** WebP: the RIFF header gives the file's length. */
function wholeWebp(bytes: Uint8Array): boolean {
  return bytes.length >= 12 && bytes.length >= 8 + u32le(bytes, 4);
}

/**
 * False when the bytes are a JPEG, PNG, GIF or WebP file that ends before its picture does. Other formats
 * are left to the engine and the drawing check.
 */
export function isWholePicture(bytes: Uint8Array): boolean {
  if (startsWith(bytes, [0xff, 0xd8])) return wholeJpeg(bytes);
  if (startsWith(bytes, PNG_SIGNATURE)) return wholePng(bytes);
  if (ascii(bytes, 0, 4) === "GIF8") return wholeGif(bytes);
  if (ascii(bytes, 0, 4) === "RIFF" && ascii(bytes, 8, 4) === "WEBP") return wholeWebp(bytes);
  return true;
}

/** The bytes of a base64 data URL, or null for any other URL. */
export function dataUrlBytes(url: string): Uint8Array | null {
  const match = /^data:[^,]*;base64,/i.exec(url);
  if (!match) return null;
  try {
    const text = atob(url.slice(match[0].length));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  } catch {
    // Not base64 after all: the engine refuses it on its own.
    return null;
  }
}
