// Holding a picture's copy as a display does, for tests of the copies themselves.
import { holdPictureCopy, pictureCopyNow } from "../copyStore";
import type { PictureBox, PictureCopy } from "../copyStore";
import { liveObjectUrls } from "./pictures";

/** Holds the address until its copy is known, as a display does, and gives the copy and the release. */
export async function holdUntilKnown(
  url: string,
  box: PictureBox,
): Promise<{ copy: PictureCopy; release: () => void }> {
  let known: () => void = () => undefined;
  const settled = new Promise<void>((resolve) => (known = resolve));
  const release = holdPictureCopy(url, box, () => known());
  if (pictureCopyNow(url, box) === null) await settled;
  const copy = pictureCopyNow(url, box);
  if (copy === null) throw new Error("no copy");
  return { copy, release };
}

/** The type and bytes a copy is shown from, while its object URL is live. */
export async function shownBytes(copy: PictureCopy | null): Promise<{ type: string; bytes: number[] } | null> {
  if (copy?.verdict !== "fits") return null;
  const blob = liveObjectUrls().get(copy.src);
  if (blob === undefined) return null;
  return { type: blob.type, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
}

/** Lets microtasks and the handing over of a released display run. */
export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
