import { useMemo } from "react";
import type { CSSProperties } from "react";
import type { AccountProfile, User } from "../api";
import { usePictureCopy } from "../pictures";
import { loginHue } from "../ui";
import { bannerStyle, isBannerPicture, pictureBackground } from "./banner";
import { achievementsOf, isUnlocked, shownField } from "./profileRules";

// The hero covers the page's width at most, and is rarely taller than this.
const BANNER_BOX = { width: Math.max(window.screen.width, window.innerWidth, 1), height: 400 };

export interface ShownProfile {
  shownBio: string | null;
  shownBanner: string | null;
  heroBackground: CSSProperties;
  unlockedCount: number;
  achievementCount: number;
}

/** What the profile page shows: the loaded profile's fields where it has them, else the user's. */
export function useShownProfile(loadedProfile: AccountProfile | null, user: User): ShownProfile {
  const shownBio = shownField(loadedProfile, user, "bio");
  const shownBanner = shownField(loadedProfile, user, "banner_url");
  const hue = loginHue(user.login);
  // A picture banner is painted from its checked copy, never from its address; until the copy is read,
  // and for good when it is refused, the default banner.
  const picture = usePictureCopy(shownBanner !== null && isBannerPicture(shownBanner) ? shownBanner : null, BANNER_BOX);
  const copy = picture?.verdict === "fits" ? picture.src : null;
  const paintedBanner = picture === null ? shownBanner : null;
  const heroBackground = useMemo(
    () => (copy !== null ? pictureBackground(copy) : bannerStyle(paintedBanner, hue)),
    [copy, paintedBanner, hue],
  );
  const achievements = achievementsOf(loadedProfile);
  return {
    shownBio,
    shownBanner,
    heroBackground,
    unlockedCount: achievements.filter(isUnlocked).length,
    achievementCount: achievements.length,
  };
}
