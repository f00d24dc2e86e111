import { useCallback, useSyncExternalStore } from "react";
import { holdPictureCopy, pictureCopyNow } from "./pictureCopy";
import type { PictureCopy } from "./pictureCopy";

export type ShownPicture = PictureCopy | { verdict: "checking" };

const CHECKING: ShownPicture = { verdict: "checking" };
const nothingToHold = () => () => undefined;

/**
 * The checked copy of the picture at the address, held while the calling display is mounted: "checking"
 * until it is read, null when there is no address. Show `src` once this answers "fits", never the address.
 */
export function usePictureCopy(url: string | null | undefined): ShownPicture | null {
  const address = typeof url === "string" && url !== "" ? url : null;
  const hold = useCallback(
    (changed: () => void) => (address === null ? nothingToHold() : holdPictureCopy(address, changed)),
    [address],
  );
  const copy = useSyncExternalStore(hold, () => (address === null ? null : pictureCopyNow(address)));
  if (address === null) return null;
  return copy ?? CHECKING;
}
