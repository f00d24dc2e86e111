// The page's own way to a copy of a picture from someone else, used outside the desktop window (a plain
// browser, where no host decodes for it): read under the byte cap, checked by the file's own structure,
// and drawn at the display's size by the engine, one picture at a time. Where the page may not read a
// link's bytes (another origin without CORS) it cannot tell that from a lost connection, so both are
// asked again later.
import { drawnCopy } from "./engineDecode";
import { dataUrlBytes, framesOnCanvas, PICTURE_TYPES, readPicture, stillPicture } from "./format";
import type { PictureFacts, PictureSize } from "./format";
import { ANIMATION_BUDGET, dataUrlOverCap, isBase64DataUrl, MAX_PICTURE_BYTES, MAX_PICTURE_PIXELS } from "./limits";
import { passing, refused } from "./outcome";
import type { CopyOutcome, PassingFailure, PictureBox, RefusedCopy } from "./outcome";
import { turns } from "./turns";

// Pictures read and waiting to be drawn at once: what their bytes may hold is bounded by this times the cap.
const readings = turns(4);
// Pictures drawn at once: each holds its full-size decode while it is drawn.
const drawings = turns(1);
// A link that neither answers nor ends within this long is given up for now.
const READ_TIME_LIMIT_MS = 30_000;

type Reading = Uint8Array<ArrayBuffer> | RefusedCopy | PassingFailure;

function fromDataUrl(url: string): Reading {
  if (!isBase64DataUrl(url)) return refused("a data URL that is not base64");
  if (dataUrlOverCap(url)) return refused("more bytes than the cap");
  return dataUrlBytes(url) ?? refused("a data URL that is not base64");
}

/** A status that may pass: the server is failing, busy, or timed the request out. */
const passes = (status: number) => status >= 500 || status === 408 || status === 429;

async function fromResponse(response: Response): Promise<Reading> {
  if (!response.ok) {
    response.body?.cancel().catch(() => undefined);
    return passes(response.status) ? passing(`answered ${response.status}`) : refused(`answered ${response.status}`);
  }
  const reader = response.body?.getReader();
  if (reader === undefined) return refused("an empty answer");
  if (Number(response.headers.get("content-length")) > MAX_PICTURE_BYTES) {
    reader.cancel().catch(() => undefined);
    return refused("more bytes than the cap");
  }
  const parts: Uint8Array[] = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > MAX_PICTURE_BYTES) {
        reader.cancel().catch(() => undefined);
        return refused("more bytes than the cap");
      }
      parts.push(value);
    }
  } catch {
    return passing("the connection broke off");
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

async function readBytes(url: string): Promise<Reading> {
  if (url.startsWith("data:")) return fromDataUrl(url);
  let response: Response;
  try {
    // No credentials: the address is someone else's choice.
    response = await fetch(url, { credentials: "omit", signal: AbortSignal.timeout(READ_TIME_LIMIT_MS) });
  } catch {
    return passing("not readable from here now");
  }
  return fromResponse(response);
}

/** The size a copy is drawn at: covering the box at the pixel ratio, never larger than the picture. */
export function copySize(picture: PictureSize, box: PictureBox, pixelRatio: number): PictureSize {
  const scale = Math.min(
    1,
    Math.max((box.width * pixelRatio) / picture.width, (box.height * pixelRatio) / picture.height),
  );
  return {
    width: Math.max(1, Math.round(picture.width * scale)),
    height: Math.max(1, Math.round(picture.height * scale)),
  };
}

const withinCap = (size: PictureSize | null): size is PictureSize =>
  size !== null && size.width * size.height <= MAX_PICTURE_PIXELS;

interface Checked {
  bytes: Uint8Array<ArrayBuffer>;
  /** What the engine is given to draw the copy from: the picture, or its first frame alone. */
  still: Uint8Array<ArrayBuffer>;
  facts: PictureFacts & { size: PictureSize };
}

/** The checked picture, or the refusal that ends it before anything decodes it. */
function check(bytes: Uint8Array<ArrayBuffer>): Checked | RefusedCopy {
  const facts = readPicture(bytes);
  if (facts === null) return refused("not a PNG, JPEG, GIF or WebP");
  if (facts.size === null) return refused("a damaged picture");
  if (!withinCap(facts.size)) return refused("more pixels than the cap");
  if (facts.frames <= 1) return { bytes, still: bytes, facts: { ...facts, size: facts.size } };
  // Drawn from the first frame alone: the engine would decode every frame of an animated file. That frame
  // is rebuilt at its own size, which the file may claim far larger than its canvas, so it meets the cap too.
  const still = stillPicture(bytes, facts.format);
  if (!withinCap(readPicture(still)?.size ?? null)) return refused("a first frame of more pixels than the cap");
  return { bytes, still, facts: { ...facts, size: facts.size } };
}

/**
 * What the display shows of a checked picture: a copy drawn at the box's size, or a small animation's own
 * bytes once its first frame drew. One the engine cannot draw gets the fallback, as a refused one does.
 */
async function shownCopy({ bytes, still, facts }: Checked, box: PictureBox): Promise<CopyOutcome> {
  // The type is the one the bytes were read as, never the one a server or a data URL claimed.
  const type = PICTURE_TYPES[facts.format];
  const { width, height } = facts.size;
  const moves =
    facts.frames > 1 &&
    facts.frames * width * height <= ANIMATION_BUDGET &&
    framesOnCanvas(bytes, facts.format, facts.size);
  const size = copySize(facts.size, box, window.devicePixelRatio || 1);
  try {
    const copy = await drawnCopy(new Blob([still], { type }), size);
    return moves
      ? { kind: "copy", blob: new Blob([bytes], { type }), width, height }
      : { kind: "copy", blob: copy, ...size };
  } catch {
    return refused("the picture does not decode");
  }
}

/** Reads, checks and draws the address's picture in turn with the others; nothing is drawn once nobody waits. */
export function pagePictureCopy(url: string, box: PictureBox, wanted: () => boolean): Promise<CopyOutcome> {
  return readings(async () => {
    if (!wanted()) return passing("nobody shows it");
    const read = await readBytes(url);
    if (!(read instanceof Uint8Array)) return read;
    const checked = check(read);
    if (!("bytes" in checked)) return checked;
    return drawings(async () => (wanted() ? shownCopy(checked, box) : passing("nobody shows it")));
  });
}
