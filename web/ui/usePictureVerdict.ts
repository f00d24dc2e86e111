import { useEffect, useState } from "react";
import { checkPicture, knownPictureVerdict } from "./pictureCheck";
import type { PictureVerdict } from "./pictureCheck";

/**
 * Whether the picture at the address may be shown: "checking" until that is known (never for a data URL
 * whose header can be read at once), null when there is no address. Hand the address to an <img> or a
 * background only once this answers "fits".
 */
export function usePictureVerdict(url: string | null | undefined): PictureVerdict | "checking" | null {
  const address = typeof url === "string" && url !== "" ? url : null;
  const [checked, setChecked] = useState<{ url: string; verdict: PictureVerdict } | null>(null);

  useEffect(() => {
    if (address === null || knownPictureVerdict(address) !== null) return;
    let current = true;
    void checkPicture(address).then((verdict) => {
      if (current) setChecked({ url: address, verdict });
    });
    return () => {
      current = false;
    };
  }, [address]);

  if (address === null) return null;
  if (checked?.url === address) return checked.verdict;
  return knownPictureVerdict(address) ?? "checking";
}
