/** Hue (0 to 359) of a user's colour: 17 times the sum of the login's UTF-16 code units, modulo 360. */
export function loginHue(login: string): number {
  let hue = 0;
  for (let i = 0; i < login.length; i++) hue = (hue + login.charCodeAt(i) * 17) % 360;
  return hue;
}
