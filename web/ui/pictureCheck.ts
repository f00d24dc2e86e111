// Whether a picture that someone else chose (a server icon, an avatar, a banner link) may be handed to
// the engine. An <img> or a CSS background with the address decodes the whole picture, so the answer
// has to come first, from the file's header where the bytes can be read, else from an image that is
// never drawn: the engine reads its dimensions from the header and decodes only what it paints.
import { fitsPixelCap, readPictureHeader } from "./pictureSize";
import type { PictureHeader } from "./pictureSize";

/** "fits": show it; "too-large": over the pixel cap; "broken": it cannot be loaded at all. */
export type PictureVerdict = "fits" | "too-large" | "broken";

// Enough for any header, also a JPEG behind large metadata blocks; the rest of the file is never read.
const HEADER_READ_LIMIT = 1024 * 1024;
// Addresses seen this session; the oldest go first, so a long session does not keep every avatar text.
const REMEMBERED = 256;

const verdicts = new Map<string, PictureVerdict>();
const checks = new Map<string, Promise<PictureVerdict>>();

function remember(url: string, verdict: PictureVerdict): PictureVerdict {
  verdicts.delete(url);
  verdicts.set(url, verdict);
  if (verdicts.size > REMEMBERED) verdicts.delete(verdicts.keys().next().value as string);
  return verdict;
}

function verdictOf(header: PictureHeader): PictureVerdict | null {
  if (header.kind !== "size") return null;
  return fitsPixelCap(header.width, header.height) ? "fits" : "too-large";
}

const BASE64_DATA_URL = /^data:[^,]*;base64,/i;

/** The header of a base64 data URL, decoding no more of it than the header needs. */
function dataUrlHeader(url: string): PictureHeader {
  const prefix = BASE64_DATA_URL.exec(url);
  if (prefix === null) return { kind: "unknown" };
  const text = url.slice(prefix[0].length).replace(/[^A-Za-z0-9+/]/g, "");
  for (let take = 4096; ; take *= 4) {
    const whole = take >= text.length;
    const part = whole ? text : text.slice(0, take);
    let bytes: Uint8Array;
    try {
      bytes = Uint8Array.from(atob(part.slice(0, part.length - (part.length % 4))), (c) => c.charCodeAt(0));
    } catch {
      return { kind: "unknown" };
    }
    const header = readPictureHeader(bytes);
    if (header.kind !== "truncated" || whole) return header;
  }
}

/** The answer known without waiting: remembered, or read from a data URL. Null when it must be checked. */
export function knownPictureVerdict(url: string): PictureVerdict | null {
  const remembered = verdicts.get(url);
  if (remembered !== undefined) return remembered;
  if (!url.startsWith("data:")) return null;
  const verdict = verdictOf(dataUrlHeader(url));
  return verdict === null ? null : remember(url, verdict);
}

/** The dimensions of a picture the engine loads but never draws, so never decodes. */
function offscreenVerdict(url: string): Promise<PictureVerdict> {
  return new Promise((resolve) => {
    const probe = new Image();
    probe.onload = () => resolve(fitsPixelCap(probe.naturalWidth, probe.naturalHeight) ? "fits" : "too-large");
    probe.onerror = () => resolve("broken");
    probe.src = url;
  });
}

async function headerFromNetwork(url: string): Promise<PictureHeader> {
  let response: Response;
  try {
    // No credentials: the address is someone else's choice.
    response = await fetch(url, { credentials: "omit" });
  } catch {
    return { kind: "unknown" }; // not readable from here (another origin without CORS, no network)
  }
  const reader = response.ok ? response.body?.getReader() : undefined;
  if (reader === undefined) return { kind: "unknown" };
  let bytes = new Uint8Array(0);
  let header: PictureHeader = { kind: "truncated" };
  try {
    while (header.kind === "truncated" && bytes.length < HEADER_READ_LIMIT) {
      const { done, value } = await reader.read();
      if (done) break;
      const joined = new Uint8Array(bytes.length + value.length);
      joined.set(bytes);
      joined.set(value, bytes.length);
      bytes = joined;
      header = readPictureHeader(bytes);
    }
  } catch {
    header = { kind: "unknown" };
  } finally {
    reader.cancel().catch(() => undefined);
  }
  return header;
}

async function freshVerdict(url: string): Promise<PictureVerdict> {
  const header = url.startsWith("data:") ? dataUrlHeader(url) : await headerFromNetwork(url);
  // A format not read here (SVG, AVIF, BMP, ...) or bytes that could not be fetched: the engine's own reading.
  return verdictOf(header) ?? (await offscreenVerdict(url));
}

/** Whether the picture at the address may be shown; one check per address however many ask. */
export function checkPicture(url: string): Promise<PictureVerdict> {
  const known = knownPictureVerdict(url);
  if (known !== null) return Promise.resolve(known);
  let check = checks.get(url);
  if (check === undefined) {
    check = freshVerdict(url).then((verdict) => {
      checks.delete(url);
      // A failure may pass (the network comes back): the next showing tries again.
      return verdict === "broken" ? verdict : remember(url, verdict);
    });
    checks.set(url, check);
  }
  return check;
}

/** Forgets every answer; for tests that serve another picture at the same address. */
export function forgetPictureVerdicts(): void {
  verdicts.clear();
  checks.clear();
}
