// Draws the page's pictures (the favicons and the two avatar pictures under avatars/) from the logo's
// geometry, so they can be made again after a change of the logo. The results are committed.
// Usage: node tools/make-web-pictures.mjs   (writes into web/public/; needs ImageMagick for the JPEG)
import { writeFileSync, mkdirSync, mkdtempSync, rmSync, existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

import { encodeIco, encodePng } from "./png-ico.mjs";

const publicDir = join(dirname(fileURLToPath(import.meta.url)), "..", "web", "public");

// The logo in its own 32-unit view box: three slanted panes, brighter from left to right.
const PANES = [7, 12.5, 18].map((x, i) => ({
  corners: [
    [x, 24],
    [x + 3, 24],
    [x + 4.5, 9],
    [x + 1.5, 9],
  ],
  fillOpacity: [0.15, 0.24, 0.34][i],
  strokeOpacity: [0.5, 0.75, 1][i],
}));
const FILL = [0x38, 0xbd, 0xf8];
const STROKE = [0x7d, 0xd3, 0xfc];
const STROKE_HALF_WIDTH = 1.25 / 2;

function insidePolygon(px, py, pts) {
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i];
    const [xj, yj] = pts[j];
    if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function distanceToSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function nearOutline(px, py, pts) {
  for (let i = 0; i < pts.length; i++) {
    if (distanceToSegment(px, py, pts[i], pts[(i + 1) % pts.length]) <= STROKE_HALF_WIDTH) return true;
  }
  return false;
}

/** Source-over of a straight-alpha colour onto a straight-alpha pixel. */
function over(dst, rgb, alpha) {
  const outA = alpha + dst[3] * (1 - alpha);
  if (outA === 0) return [0, 0, 0, 0];
  const mix = (c, k) => (rgb[k] * alpha + c * dst[3] * (1 - alpha)) / outA;
  return [mix(dst[0], 0), mix(dst[1], 1), mix(dst[2], 2), outA];
}

/** Paints the logo into an RGBA float raster at the given offset and scale (pixels per logo unit). */
function paintLogo(raster, width, height, { left, top, scale }) {
  const samples = 4;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let acc = [0, 0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const ux = (x + (sx + 0.5) / samples - left) / scale;
          const uy = (y + (sy + 0.5) / samples - top) / scale;
          let px = [0, 0, 0, 0];
          for (const pane of PANES) {
            if (insidePolygon(ux, uy, pane.corners)) px = over(px, FILL, pane.fillOpacity);
            if (nearOutline(ux, uy, pane.corners)) px = over(px, STROKE, pane.strokeOpacity);
          }
          acc = acc.map((v, k) => v + (k < 3 ? px[k] * px[3] : px[3]));
        }
      }
      const n = samples * samples;
      const a = acc[3] / n;
      const i = (y * width + x) * 4;
      const src = a > 0 ? [acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], a] : [0, 0, 0, 0];
      const blended = over([raster[i], raster[i + 1], raster[i + 2], raster[i + 3]], src.slice(0, 3), src[3]);
      raster.set(blended, i);
    }
  }
}

/** Encodes an RGBA float raster (0..255 colour, 0..1 alpha) as an 8-bit RGBA PNG. */
function rasterPng(raster, width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < rgba.length; i += 4) {
    rgba[i] = Math.round(raster[i]);
    rgba[i + 1] = Math.round(raster[i + 1]);
    rgba[i + 2] = Math.round(raster[i + 2]);
    rgba[i + 3] = Math.round(raster[i + 3] * 255);
  }
  return encodePng(width, height, rgba);
}

function logoPng(size) {
  const raster = new Float64Array(size * size * 4);
  paintLogo(raster, size, size, { left: 0, top: 0, scale: size / 32 });
  return rasterPng(raster, size, size);
}

/** A wide strip: the logo at the left edge, then three fading bars in the logo's colours. */
function stripPng(width, height) {
  const raster = new Float64Array(width * height * 4);
  paintLogo(raster, width, height, { left: 0, top: 0, scale: height / 32 });
  const bars = [
    [40, 0.5],
    [95, 0.35],
    [150, 0.22],
  ];
  for (const [start, alpha] of bars) {
    for (let y = 13; y < 18; y++) {
      for (let x = start; x < start + 45 && x < width; x++) {
        const i = (y * width + x) * 4;
        raster.set(over([raster[i], raster[i + 1], raster[i + 2], raster[i + 3]], STROKE, alpha), i);
      }
    }
  }
  return rasterPng(raster, width, height);
}

/** The default user picture: a light figure on the page's dark slate, written as binary PPM. */
function userPpm(size) {
  const header = Buffer.from(`P6\n${size} ${size}\n255\n`, "ascii");
  const pixels = Buffer.alloc(size * size * 3);
  const bg = [0x1e, 0x29, 0x3b];
  const fg = [0x94, 0xa3, 0xb8];
  const c = size / 2;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const head = Math.hypot(x - c, y - size * 0.38) < size * 0.17;
      const body = ((x - c) / (size * 0.32)) ** 2 + ((y - size * 0.92) / (size * 0.3)) ** 2 < 1;
      const col = head || body ? fg : bg;
      pixels.set(col, (y * size + x) * 3);
    }
  }
  return Buffer.concat([header, pixels]);
}

mkdirSync(join(publicDir, "avatars"), { recursive: true });
writeFileSync(join(publicDir, "favicon.png"), logoPng(32));
writeFileSync(
  join(publicDir, "favicon.ico"),
  encodeIco([32, 16, 24, 48, 64, 256].map((size) => ({ size, data: logoPng(size) }))),
);
writeFileSync(join(publicDir, "avatars", "default.png"), stripPng(223, 31));

// The user picture is a JPEG under a ".png" name, as the asset store carries it.
const imagemagick = ["/usr/bin/convert-im6.q16", "/usr/bin/convert-im6"].find((p) => existsSync(p));
if (!imagemagick) throw new Error("ImageMagick (convert-im6) is needed for the JPEG picture");
const work = mkdtempSync(join(tmpdir(), "tarvo-pictures-"));
try {
  const ppm = join(work, "user.ppm");
  writeFileSync(ppm, userPpm(1024));
  execFileSync(imagemagick, [
    ppm,
    "-strip",
    "-quality",
    "88",
    `jpeg:${join(publicDir, "avatars", "user-default.png")}`,
  ]);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`pictures written to ${publicDir}`);
