// A picture that someone else chose (a server icon, an avatar, a banner link) is read once, under a byte
// cap, checked, and shown from that very copy as an object URL; its address never reaches an <img> or a
// background. So a server cannot answer the check with one picture and the display with another, an endless
// body ends at the cap, and an SVG, which may draw a picture of any size inside its declared one, is never
// shown. Where the page may not read a link's bytes (another origin without CORS), the desktop host reads
// them for it under the same caps; a plain browser shows the fallback instead.
// What a viewer spends is bounded by what is on screen, not by what others upload: a display names the box
// it shows the picture in, and is given a copy drawn at that size (at the screen's pixel ratio), one picture
// drawn at a time; only a small animation keeps its own bytes. A picture the engine cannot draw is refused.
import { invoke, isDesktop, isRecord } from "../api";
import { drawnCopy } from "./pictureDecode";
import { dataUrlBytes, PICTURE_TYPES, readPicture, stillPicture } from "./pictureFormat";
import type { PictureFacts, PictureSize } from "./pictureFormat";
import { turns } from "./turns";

/**
 * The most pixels a picture from the backend or from a link may have to be shown: 4096 x 4096, about
 * 64 MB decoded. Well above any avatar, icon or banner a person makes on purpose.
 */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
/** The most bytes read of such a picture: a large photo fits, an endless answer is cut off here. */
export const MAX_PICTURE_BYTES = 8 * 1024 * 1024;
/**
 * The most frames x pixels an animated picture may have and still move: 8 MiB of frames decoded, such as
 * 128 x 128 for 128 frames or 64 x 64 for 512. A larger one is shown as its first frame.
 */
export const ANIMATION_BUDGET = 2 * 1024 * 1024;
/** The box a display shows a picture in, in CSS pixels (the largest it is shown at). */
export interface PictureBox {
  width: number;
  height: number;
}
// Host reads at once: each holds one of the host's few worker threads until it ends.
const hostReads = turns(2);
// Pictures read and waiting to be drawn at once: what their bytes may hold is bounded by this times the cap.
const readings = turns(4);
// Pictures drawn at once: each holds its full-size decode while it is drawn.
const drawings = turns(1);
// A link that neither answers nor ends within this long is given up.
const READ_TIME_LIMIT_MS = 30_000;
// Refusals remembered this session; the oldest go first.
const REMEMBERED_REFUSALS = 256;

/**
 * "fits": shown from `src`, the checked copy; "refused": over a cap, not a PNG, JPEG, GIF or WebP, or not
 * readable from here, so the caller shows its fallback; "broken": it cannot be loaded at all.
 */
export type PictureCopy = { verdict: "fits"; src: string } | { verdict: "refused" } | { verdict: "broken" };

const REFUSED = { verdict: "refused" } as const satisfies PictureCopy;
const BROKEN = { verdict: "broken" } as const satisfies PictureCopy;

type Reading = Uint8Array<ArrayBuffer> | typeof REFUSED | typeof BROKEN;

function fromDataUrl(url: string): Reading {
  const comma = url.indexOf(",");
  // A data URL written out as text is in practice an SVG.
  if (!/;base64$/i.test(url.slice(0, comma))) return REFUSED;
  if (((url.length - comma - 1) / 4) * 3 > MAX_PICTURE_BYTES + 2) return REFUSED;
  return dataUrlBytes(url) ?? BROKEN;
}

async function fromResponse(response: Response): Promise<Reading> {
  const reader = response.ok ? response.body?.getReader() : undefined;
  if (reader === undefined) return BROKEN;
  if (Number(response.headers.get("content-length")) > MAX_PICTURE_BYTES) {
    reader.cancel().catch(() => undefined);
    return REFUSED;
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
        return REFUSED;
      }
      parts.push(value);
    }
  } catch {
    return BROKEN;
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

async function fromHost(url: string): Promise<Reading> {
  try {
    const answer = await hostReads(() => invoke<unknown>("fetch_picture", { url }));
    if (!isRecord(answer)) return BROKEN;
    if (answer.too_large === true) return REFUSED;
    return typeof answer.bytes === "string" ? fromDataUrl(`data:;base64,${answer.bytes}`) : BROKEN;
  } catch {
    return BROKEN; // no connection, no answer in time, an address the host does not fetch
  }
}

async function readBytes(url: string): Promise<Reading> {
  if (url.startsWith("data:")) return fromDataUrl(url);
  let response: Response;
  try {
    // No credentials: the address is someone else's choice.
    response = await fetch(url, { credentials: "omit", signal: AbortSignal.timeout(READ_TIME_LIMIT_MS) });
  } catch {
    // Not readable by the page: another origin without CORS, or no connection at all.
    return /^https?:\/\//.test(url) && isDesktop() ? fromHost(url) : REFUSED;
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

/** The checked picture, or the verdict that ends it before anything decodes it. */
function check(
  reading: Reading,
): { bytes: Uint8Array<ArrayBuffer>; facts: PictureFacts & { size: PictureSize } } | PictureCopy {
  if (!(reading instanceof Uint8Array)) return reading;
  const facts = readPicture(reading);
  if (facts === null) return REFUSED;
  if (facts.size === null) return BROKEN;
  if (facts.size.width * facts.size.height > MAX_PICTURE_PIXELS) return REFUSED;
  return { bytes: reading, facts: { ...facts, size: facts.size } };
}

/**
 * What the display shows of a checked picture: a copy drawn at the box's size, or a small animation's own
 * bytes once its first frame drew. One the engine cannot draw gets the fallback, as a refused one does.
 */
async function shownCopy(
  { bytes, facts }: { bytes: Uint8Array<ArrayBuffer>; facts: PictureFacts & { size: PictureSize } },
  box: PictureBox,
): Promise<PictureCopy> {
  // The type is the one the bytes were read as, never the one a server or a data URL claimed.
  const type = PICTURE_TYPES[facts.format];
  const { width, height } = facts.size;
  const moves = facts.frames > 1 && facts.frames * width * height <= ANIMATION_BUDGET;
  // Drawn from the first frame alone: the engine would decode every frame of an animated file.
  const still = facts.frames > 1 ? stillPicture(bytes, facts.format) : bytes;
  try {
    const copy = await drawnCopy(new Blob([still], { type }), copySize(facts.size, box, window.devicePixelRatio || 1));
    return { verdict: "fits", src: URL.createObjectURL(moves ? new Blob([bytes], { type }) : copy) };
  } catch {
    return REFUSED;
  }
}

interface Held {
  copy: PictureCopy | null;
  holders: number;
  listeners: Set<() => void>;
}

// One copy per address and box, shared by every display of it, revoked when the last one lets go.
const held = new Map<string, Held>();
// Refusals by address: whatever box it is shown in.
const refusals = new Map<string, PictureCopy>();

const heldKey = (url: string, box: PictureBox) => `${box.width}x${box.height} ${url}`;

/** Reads, checks and draws the address's picture in turn with the others; the entry is dropped if nobody waits. */
async function makeCopy(url: string, box: PictureBox, wanted: () => boolean): Promise<PictureCopy> {
  return readings(async () => {
    if (!wanted()) return BROKEN;
    const checked = check(url.startsWith("data:") ? fromDataUrl(url) : await readBytes(url));
    if (!("bytes" in checked)) return checked;
    return drawings(async () => (wanted() ? shownCopy(checked, box) : BROKEN));
  });
}

function settle(url: string, key: string, entry: Held, copy: PictureCopy) {
  if (held.get(key) !== entry) {
    if (copy.verdict === "fits") URL.revokeObjectURL(copy.src); // nobody shows it any more
    return;
  }
  if (copy.verdict === "refused") {
    refusals.delete(url);
    refusals.set(url, copy);
    if (refusals.size > REMEMBERED_REFUSALS) refusals.delete(refusals.keys().next().value as string);
  }
  entry.copy = copy;
  for (const listener of entry.listeners) listener();
}

/** The copy of the address for the box as far as it is known now: null while it is made or nobody holds it. */
export function pictureCopyNow(url: string, box: PictureBox): PictureCopy | null {
  return held.get(heldKey(url, box))?.copy ?? refusals.get(url) ?? null;
}

/**
 * Holds the address's copy for the box, making it first when no display holds it yet; `changed` hears when
 * it is known. The returned function lets go; the last display to let go revokes the copy.
 */
export function holdPictureCopy(url: string, box: PictureBox, changed: () => void): () => void {
  const key = heldKey(url, box);
  let entry = held.get(key);
  if (entry === undefined) {
    const created: Held = { copy: refusals.get(url) ?? null, holders: 0, listeners: new Set() };
    held.set(key, created);
    entry = created;
    if (created.copy === null) {
      void makeCopy(url, box, () => held.get(key) === created).then((copy) => settle(url, key, created, copy));
    }
  }
  const mine = entry;
  mine.holders++;
  mine.listeners.add(changed);
  return () => {
    mine.holders--;
    mine.listeners.delete(changed);
    // After the rest of this commit: a display that replaces another of the same address keeps the copy.
    queueMicrotask(() => {
      if (mine.holders > 0 || held.get(key) !== mine) return;
      held.delete(key);
      if (mine.copy?.verdict === "fits") URL.revokeObjectURL(mine.copy.src);
    });
  };
}

/** Forgets every answer; for tests that serve another picture at the same address. */
export function forgetPictureCopies(): void {
  held.clear();
  refusals.clear();
}
