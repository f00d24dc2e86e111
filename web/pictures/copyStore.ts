// A picture that someone else chose (a server icon, an avatar, a banner) is shown only from a copy made
// for the display's box, as an object URL; its address never reaches an <img> or a background. In the
// desktop window the host's own decoder makes that copy, so no original byte reaches the engine; in a plain
// browser the page reads, checks and draws it itself (pagePictureCopy). What a viewer spends is bounded by
// what is on screen, not by what others upload.
// A display keeps its fallback (initials, the server's letter, the default banner) until its copy is made
// and decoded by the engine, so it never paints an empty frame. A refusal is final for the session; a
// failure that may pass is asked again, with a growing pause drawn at random around its step (so failures
// that came together do not come back together), for as long as a display shows the address, and never
// before the server's Retry-After, whichever display asks.
// Copies nobody shows any more stay within a byte budget, so a display that comes back shows its picture
// at once.
import { isDesktop } from "../api";
import { hostPictureCopy } from "./hostCopy";
import { pagePictureCopy } from "./pageCopy";
import { CopyCache } from "./copyCache";
import { decodedImage } from "./engineDecode";
import type { MadeCopy, PictureBox } from "./outcome";

export type { PictureBox } from "./outcome";

/** "fits": shown from `src`, the copy; "refused": the caller shows its fallback for good. */
export type PictureCopy = { verdict: "fits"; src: string } | { verdict: "refused" };

/** The bytes of copies kept after the last display let them go: the copy's file and its decoded pixels. */
export const COPY_CACHE_BYTES = 32 * 1024 * 1024;
// The steps of the pause before each new try of an address whose reads failed for a passing reason; the
// last repeats. Each pause is drawn between half and one and a half times its step.
const RETRY_PAUSES_MS = [2_000, 4_000, 8_000, 16_000, 30_000];
// Refusals, and the times before which servers asked not to be asked again, remembered this session; the
// oldest go first.
const REMEMBERED_REFUSALS = 256;
const REMEMBERED_RETRY_AFTERS = 256;

/** The pause before the next try after this many failures in a row (1 or more); `random` is in [0, 1). */
export function retryPause(failures: number, random: () => number = Math.random): number {
  const step = RETRY_PAUSES_MS[Math.min(Math.max(failures, 1), RETRY_PAUSES_MS.length) - 1];
  return Math.round(step * (0.5 + random()));
}

const REFUSED = { verdict: "refused" } as const satisfies PictureCopy;

interface Entry {
  key: string;
  url: string;
  box: PictureBox;
  copy: PictureCopy | null;
  holders: number;
  listeners: Set<() => void>;
  failures: number;
  retry: ReturnType<typeof setTimeout> | undefined;
  /** The decoded copy, kept so the engine keeps its pixels while the copy is kept. */
  image: HTMLImageElement | null;
  /** What the copy holds: its file and its decoded pixels. */
  bytes: number;
}

// One copy per address and box, shared by every display of it.
const held = new Map<string, Entry>();
// Refusals by address: whatever box it is shown in.
const refusals = new Map<string, PictureCopy>();
// By address, the time (as Date.now) before which its server asked not to be asked again.
const notBefore = new Map<string, number>();
const kept = new CopyCache<Entry>(COPY_CACHE_BYTES, (entry) => {
  if (entry.copy?.verdict === "fits") URL.revokeObjectURL(entry.copy.src);
  entry.image = null;
});

const heldKey = (url: string, box: PictureBox) => `${box.width}x${box.height} ${url}`;
const isHeld = (entry: Entry) => held.get(entry.key) === entry;

function settle(entry: Entry, copy: PictureCopy): void {
  entry.copy = copy;
  for (const listener of entry.listeners) listener();
}

/** Sets the address's value as the newest in a map that remembers at most `limit`; the oldest go first. */
function remember<T>(map: Map<string, T>, url: string, value: T, limit: number): void {
  map.delete(url);
  map.set(url, value);
  if (map.size > limit) map.delete(map.keys().next().value as string);
}

function refuse(entry: Entry): void {
  remember(refusals, entry.url, REFUSED, REMEMBERED_REFUSALS);
  settle(entry, REFUSED);
}

/** Shows the copy once the engine has decoded it; one the engine cannot decode is refused. */
async function show(entry: Entry, made: MadeCopy): Promise<void> {
  const src = URL.createObjectURL(made.blob);
  let image: HTMLImageElement;
  try {
    image = await decodedImage(src);
  } catch {
    URL.revokeObjectURL(src);
    if (isHeld(entry)) refuse(entry);
    return;
  }
  if (!isHeld(entry)) {
    URL.revokeObjectURL(src); // nobody shows it any more
    return;
  }
  entry.image = image;
  entry.bytes = made.blob.size + made.width * made.height * 4;
  settle(entry, { verdict: "fits", src });
}

function putOff(url: string, retryAfterMs: number): void {
  remember(notBefore, url, Date.now() + retryAfterMs, REMEMBERED_RETRY_AFTERS);
}

/** How long the address's server asked to be left alone from now; 0 when it did not or the time is past. */
function leftAlone(url: string): number {
  const until = notBefore.get(url);
  if (until === undefined) return 0;
  if (until > Date.now()) return until - Date.now();
  notBefore.delete(url);
  return 0;
}

function tryAfter(entry: Entry, pause: number): void {
  entry.retry = setTimeout(() => {
    entry.retry = undefined;
    if (isHeld(entry)) void make(entry);
  }, pause);
}

async function make(entry: Entry): Promise<void> {
  const outcome = isDesktop()
    ? await hostPictureCopy(entry.url, entry.box)
    : await pagePictureCopy(entry.url, entry.box, () => isHeld(entry));
  if (outcome.kind === "passing" && outcome.retryAfterMs !== undefined) putOff(entry.url, outcome.retryAfterMs);
  if (!isHeld(entry)) return;
  if (outcome.kind === "copy") return show(entry, outcome);
  if (outcome.kind === "refused") return refuse(entry);
  entry.failures++;
  tryAfter(entry, Math.max(retryPause(entry.failures), leftAlone(entry.url)));
}

/** Makes the entry's copy now, or once its server's Retry-After has passed. */
function start(entry: Entry): void {
  const wait = leftAlone(entry.url);
  if (wait > 0) tryAfter(entry, wait);
  else void make(entry);
}

/** The copy of the address for the box as far as it is known now: null while it is made or not kept. */
export function pictureCopyNow(url: string, box: PictureBox): PictureCopy | null {
  const key = heldKey(url, box);
  return held.get(key)?.copy ?? kept.peek(key)?.copy ?? refusals.get(url) ?? null;
}

/**
 * Holds the address's copy for the box, making it first when no display holds or keeps it yet; `changed`
 * hears when it is known. The returned function lets go; the last display to let go leaves the copy to the
 * cache and stops any further try.
 */
export function holdPictureCopy(url: string, box: PictureBox, changed: () => void): () => void {
  const key = heldKey(url, box);
  let entry = held.get(key);
  if (entry === undefined) {
    entry = kept.take(key) ?? {
      key,
      url,
      box: { width: box.width, height: box.height },
      copy: refusals.get(url) ?? null,
      holders: 0,
      listeners: new Set(),
      failures: 0,
      retry: undefined,
      image: null,
      bytes: 0,
    };
    held.set(key, entry);
    if (entry.copy === null) start(entry);
  }
  const mine = entry;
  mine.holders++;
  mine.listeners.add(changed);
  return () => {
    mine.holders--;
    mine.listeners.delete(changed);
    // After the rest of this commit: a display that replaces another of the same address keeps the copy.
    queueMicrotask(() => {
      if (mine.holders > 0 || !isHeld(mine)) return;
      held.delete(key);
      clearTimeout(mine.retry);
      mine.retry = undefined;
      if (mine.copy?.verdict === "fits") kept.keep(key, mine, mine.bytes);
    });
  };
}

/** Forgets every copy and answer; for tests that serve another picture at the same address. */
export function forgetPictureCopies(): void {
  for (const entry of held.values()) {
    clearTimeout(entry.retry);
    if (entry.copy?.verdict === "fits") URL.revokeObjectURL(entry.copy.src);
  }
  held.clear();
  kept.clear();
  refusals.clear();
  notBefore.clear();
}
