// The desktop window's way to a copy of a picture from someone else: the host reads it and has its own
// decoder process, under hard limits, make a copy at the display's size; only that copy reaches the engine.
// The original bytes never do, so no size field of any format can make the window's own process decode more
// than the box. The host reads each picture once, in its turn (a few per server, bytes in flight), so the
// page asks at once for every display rather than queueing its own turns behind slow ones; only data URLs,
// whose whole text goes to the host with the call, are sent a few at a time.
import { invoke, isRecord } from "../api";
import { dataUrlBytes } from "./format";
import { dataUrlOverCap, isBase64DataUrl } from "./limits";
import { passing, refused } from "./outcome";
import type { CopyOutcome, PictureBox } from "./outcome";
import { turns } from "./turns";

/** The largest side, in device pixels, the host makes a copy at. */
export const MAX_COPY_SIDE = 4096;

const COPY_TYPES = new Set(["image/png", "image/webp"]);

/** The display's box in device pixels, as the host takes it: rounded up, within 1 to the largest side. */
export function deviceBox(box: PictureBox, pixelRatio: number): PictureBox {
  const side = (css: number) => Math.min(MAX_COPY_SIDE, Math.max(1, Math.ceil(css * pixelRatio - 1e-9)));
  return { width: side(box.width), height: side(box.height) };
}

const positive = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value > 0;

// Data URLs at the host at once: the host holds each one's text from the call on, so a page of them bounds
// what it hands over here rather than leaving it all waiting there.
const dataUrlTurn = turns(2);

/** The host's passing failure, with its Retry-After in milliseconds when the server gave one. */
function passingAnswer(why: string, retryAfter: unknown): CopyOutcome {
  const seconds = typeof retryAfter === "number" && Number.isFinite(retryAfter) && retryAfter > 0 ? retryAfter : 0;
  return passing(why, seconds > 0 ? seconds * 1000 : undefined);
}

/** The host's copy of the picture at the address, for the box at the screen's pixel ratio. */
export async function hostPictureCopy(url: string, box: PictureBox): Promise<CopyOutcome> {
  if (url.startsWith("data:")) {
    if (!isBase64DataUrl(url)) return refused("a data URL that is not base64");
    if (dataUrlOverCap(url)) return refused("more bytes than the cap");
  } else if (!/^https?:\/\//i.test(url)) {
    return refused("not an http(s) address");
  }
  const ask = () => invoke<unknown>("picture_copy", { url, ...deviceBox(box, window.devicePixelRatio || 1) });
  let answer: unknown;
  try {
    answer = await (url.startsWith("data:") ? dataUrlTurn(ask) : ask());
  } catch (error) {
    // The call itself went wrong (the bridge, the host going away): it may pass.
    return passing(typeof error === "string" ? error : "the host did not answer");
  }
  if (!isRecord(answer)) return refused("the host's answer is not a copy");
  if (typeof answer.refused === "string") return refused(answer.refused);
  if (typeof answer.passing === "string") return passingAnswer(answer.passing, answer.retryAfter);
  const { bytes, type, width, height } = answer;
  if (typeof bytes !== "string" || typeof type !== "string" || !COPY_TYPES.has(type)) {
    return refused("the host's answer is not a copy");
  }
  const decoded = dataUrlBytes(`data:;base64,${bytes}`);
  if (decoded === null || !positive(width) || !positive(height)) return refused("the host's answer is not a copy");
  return { kind: "copy", blob: new Blob([decoded], { type }), width, height };
}
