// A few pictures at fixed addresses, so a banner can be set to an http link that loads on this machine.
import { encodeBlankPng, encodePng } from "./png.mjs";

export const BANNER_IMAGE_PREFIX = "/static/banners/";

const WIDTH = 900;
const HEIGHT = 300;

// Two colours per picture, blended left to right.
const BANNERS = {
  aurora: [
    [16, 185, 129],
    [76, 29, 149],
  ],
  dunes: [
    [217, 119, 6],
    [120, 53, 15],
  ],
  harbor: [
    [14, 116, 144],
    [15, 23, 42],
  ],
};

export const BANNER_IMAGE_NAMES = Object.freeze(Object.keys(BANNERS).map((name) => `${name}.png`));

const cache = new Map();

function picture(name) {
  if (!cache.has(name)) {
    const [from, to] = BANNERS[name];
    const mix = (x) => from.map((c, i) => Math.round(c + ((to[i] - c) * x) / (WIDTH - 1)));
    cache.set(
      name,
      encodePng(WIDTH, HEIGHT, (x) => mix(x)),
    );
  }
  return cache.get(name);
}

// Blank pictures of any size up to 20000 x 20000 ("blank-20000x20000.png"), small on the wire, for
// tests of pictures whose dimensions are too large to show.
const BLANK_LIMIT = 20000;

function blankPicture(name) {
  const match = /^blank-([1-9]\d{0,4})x([1-9]\d{0,4})\.png$/.exec(name);
  if (!match) return null;
  const [width, height] = [Number(match[1]), Number(match[2])];
  if (width > BLANK_LIMIT || height > BLANK_LIMIT) return null;
  if (!cache.has(name)) cache.set(name, encodeBlankPng(width, height));
  return cache.get(name);
}

/** The picture for a path under the prefix, or null. */
export function bannerImage(path) {
  if (!path.startsWith(BANNER_IMAGE_PREFIX)) return null;
  const blank = blankPicture(path.slice(BANNER_IMAGE_PREFIX.length));
  if (blank) return blank;
  const match = /^([a-z]+)\.png$/.exec(path.slice(BANNER_IMAGE_PREFIX.length));
  return match && Object.hasOwn(BANNERS, match[1]) ? picture(match[1]) : null;
}
