import { useMemo } from "react";
import type { CSSProperties } from "react";
import type { AccountProfile, User } from "../api";
import { loginHue, usePictureVerdict } from "../ui";
import { bannerStyle, isBannerPicture } from "./banner";
import { achievementsOf, isUnlocked, shownField } from "./profileRules";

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
  // A picture is painted only once its dimensions are known to be sane; until then, and for one over
  // the cap, the default banner.
  const bannerVerdict = usePictureVerdict(shownBanner !== null && isBannerPicture(shownBanner) ? shownBanner : null);
  const paintedBanner = bannerVerdict === null || bannerVerdict === "fits" ? shownBanner : null;
  const heroBackground = useMemo(() => bannerStyle(paintedBanner, hue), [paintedBanner, hue]);
  const achievements = achievementsOf(loadedProfile);
  return {
    shownBio,
    shownBanner,
    heroBackground,
    unlockedCount: achievements.filter(isUnlocked).length,
    achievementCount: achievements.length,
  };
}
