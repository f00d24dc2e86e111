import { useCallback, useSyncExternalStore } from "react";
import { holdPictureCopy, pictureCopyNow } from "./copyStore";
import type { PictureBox, PictureCopy } from "./copyStore";

export type ShownPicture = PictureCopy | { verdict: "checking" };

const CHECKING: ShownPicture = { verdict: "checking" };
const nothingToHold = () => () => undefined;

/**
 * The copy of the picture at the address, made for a display of the given box (CSS pixels, the largest it
 * is shown at) and held while the calling display is mounted: "checking" until it is made and decoded (and
 * while a failed read waits to be tried again), null when there is no address. Show `src` once this
 * answers "fits", never the address; until then, the display's fallback.
 */
export function usePictureCopy(url: string | null | undefined, box: PictureBox): ShownPicture | null {
  const address = typeof url === "string" && url !== "" ? url : null;
  const { width, height } = box;
  const hold = useCallback(
    (changed: () => void) =>
      address === null ? nothingToHold() : holdPictureCopy(address, { width, height }, changed),
    [address, width, height],
  );
  const copy = useSyncExternalStore(hold, () => (address === null ? null : pictureCopyNow(address, { width, height })));
  if (address === null) return null;
  return copy ?? CHECKING;
}
