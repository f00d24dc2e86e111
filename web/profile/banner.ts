// Banner values and the background each one paints: a preset gradient, a picture, or the user's own tint.
import type { CSSProperties } from "react";

export interface BannerPreset {
  id: string;
  label: string;
}

export const BANNER_PRESETS: readonly BannerPreset[] = [
  { id: "ember", label: "Уголь" },
  { id: "ocean", label: "Океан" },
  { id: "forest", label: "Лес" },
  { id: "midnight", label: "Полночь" },
  { id: "rose", label: "Роза" },
  { id: "sunset", label: "Закат" },
];

/** The swatch classes of the edit dialog repeat these colours: a new preset needs both. */
export const BANNER_PRESET_GRADIENTS: Readonly<Record<string, string>> = {
  ember: "linear-gradient(180deg, #9a3412 0%, #1c1917 100%)",
  ocean: "linear-gradient(180deg, #0369a1 0%, #0f172a 100%)",
  forest: "linear-gradient(180deg, #166534 0%, #052e16 100%)",
  midnight: "linear-gradient(180deg, #312e81 0%, #0f172a 100%)",
  rose: "linear-gradient(180deg, #be185d 0%, #1e1b4b 100%)",
  sunset: "linear-gradient(180deg, #c2410c 0%, #431407 100%)",
};

export const PRESET_PREFIX = "preset:";

export function presetValue(id: string): string {
  return PRESET_PREFIX + id;
}

/** http(s) links, case-sensitive as the backend and the save rule read them. */
export function isBannerLink(value: string): boolean {
  return value.startsWith("http://") || value.startsWith("https://");
}

/** A banner value that paints a picture (rather than a preset or the default). */
export function isBannerPicture(value: string): boolean {
  return value.startsWith("data:image/") || isBannerLink(value);
}

export function defaultBannerBackground(hue: number): string {
  return (
    `radial-gradient(ellipse 70% 120% at 12% 50%, hsl(${hue} 45% 32%) 0%, transparent 58%), ` +
    "linear-gradient(180deg, #0f172a 0%, #1e1b4b 100%)"
  );
}

function presetGradient(id: string): string | null {
  return Object.hasOwn(BANNER_PRESET_GRADIENTS, id) ? BANNER_PRESET_GRADIENTS[id] : null;
}

/** The hero background for a banner value: either the one shorthand or the three picture properties. */
export function bannerStyle(value: string | null | undefined, hue: number): CSSProperties {
  const background = (text: string): CSSProperties => ({ background: text });
  if (typeof value !== "string" || value === "") return background(defaultBannerBackground(hue));
  if (value.startsWith(PRESET_PREFIX)) {
    return background(presetGradient(value.slice(PRESET_PREFIX.length)) ?? defaultBannerBackground(hue));
  }
  if (isBannerPicture(value)) return pictureBackground(value);
  return background(defaultBannerBackground(hue));
}

/** The hero background that paints the picture at the address, covering the hero. */
export function pictureBackground(url: string): CSSProperties {
  return {
    backgroundImage: `url("${url.replaceAll('"', "%22")}")`,
    backgroundSize: "cover",
    backgroundPosition: "center",
  };
}
