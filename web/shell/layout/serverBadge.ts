/** The letter that stands in for a server's missing icon: the first character after trimming, upper-cased. */
export function serverLetter(name: string): string {
  const trimmed = name.trim();
  return trimmed === "" ? "?" : trimmed.charAt(0).toUpperCase();
}

/** Hue, in degrees, of the letter badge of a server without an icon. */
export function serverHue(id: number): number {
  return (((id * 47) % 360) + 360) % 360;
}
