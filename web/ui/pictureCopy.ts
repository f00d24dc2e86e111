// A picture that someone else chose (a server icon, an avatar, a banner link) is read once, under a byte
// cap, checked, and shown from that very copy as an object URL; its address never reaches an <img> or a
// background. So a server cannot answer the check with one picture and the display with another, an endless
// body ends at the cap, and an SVG, which may draw a picture of any size inside its declared one, is never
// shown. Where the page may not read a link's bytes (another origin without CORS), the desktop host reads
// them for it under the same caps; a plain browser shows the fallback instead.
import { invoke, isDesktop, isRecord } from "../api";
import { dataUrlBytes, PICTURE_TYPES, readPicture } from "./pictureFormat";

/**
 * The most pixels a picture from the backend or from a link may have to be shown: 4096 x 4096, about
 * 64 MB decoded. Well above any avatar, icon or banner a person makes on purpose.
 */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
/** The most bytes read of such a picture: a large photo fits, an endless answer is cut off here. */
export const MAX_PICTURE_BYTES = 8 * 1024 * 1024;
// Host reads at once: each holds one of the host's few worker threads until it ends.
const HOST_READS_AT_ONCE = 2;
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

const hostReads = { running: 0, waiting: [] as (() => void)[] };

async function fromHost(url: string): Promise<Reading> {
  if (hostReads.running >= HOST_READS_AT_ONCE) await new Promise<void>((turn) => hostReads.waiting.push(turn));
  hostReads.running++;
  try {
    const answer = await invoke<unknown>("fetch_picture", { url });
    if (!isRecord(answer)) return BROKEN;
    if (answer.too_large === true) return REFUSED;
    return typeof answer.bytes === "string" ? fromDataUrl(`data:;base64,${answer.bytes}`) : BROKEN;
  } catch {
    return BROKEN; // no connection, no answer in time, an address the host does not fetch
  } finally {
    hostReads.running--;
    hostReads.waiting.shift()?.();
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

function copyOf(reading: Reading): PictureCopy {
  if (!(reading instanceof Uint8Array)) return reading;
  const facts = readPicture(reading);
  if (facts === null) return REFUSED;
  if (facts.size === null) return BROKEN;
  if (facts.size.width * facts.size.height > MAX_PICTURE_PIXELS) return REFUSED;
  // The type is the one the bytes were read as, never the one a server or a data URL claimed.
  return { verdict: "fits", src: URL.createObjectURL(new Blob([reading], { type: PICTURE_TYPES[facts.format] })) };
}

interface Held {
  copy: PictureCopy | null;
  holders: number;
  listeners: Set<() => void>;
}

// One copy per address, shared by every display of it, revoked when the last one lets go.
const held = new Map<string, Held>();
const refusals = new Map<string, PictureCopy>();

function settle(url: string, entry: Held, copy: PictureCopy) {
  if (held.get(url) !== entry) {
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

/** The copy of the address as far as it is known now: null while it is being read or nobody holds it. */
export function pictureCopyNow(url: string): PictureCopy | null {
  return held.get(url)?.copy ?? refusals.get(url) ?? null;
}

/**
 * Holds the address's copy, reading it first when no display holds it yet; `changed` hears when it is
 * known. The returned function lets go; the last display to let go revokes the copy.
 */
export function holdPictureCopy(url: string, changed: () => void): () => void {
  let entry = held.get(url);
  if (entry === undefined) {
    const created: Held = { copy: refusals.get(url) ?? null, holders: 0, listeners: new Set() };
    held.set(url, created);
    entry = created;
    if (created.copy === null) {
      if (url.startsWith("data:")) settle(url, created, copyOf(fromDataUrl(url)));
      else void readBytes(url).then((reading) => settle(url, created, copyOf(reading)));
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
      if (mine.holders > 0 || held.get(url) !== mine) return;
      held.delete(url);
      if (mine.copy?.verdict === "fits") URL.revokeObjectURL(mine.copy.src);
    });
  };
}

/** Forgets every answer; for tests that serve another picture at the same address. */
export function forgetPictureCopies(): void {
  held.clear();
  refusals.clear();
}
