// Draws the home hub's two navigation pictures (the feed and the friends icons) and writes them as data
// URLs into web/hub/navIcons.ts, so the page needs no file and no request for them. The result is committed.
// Usage: node tools/make-hub-nav-icons.mjs
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { encodePng } from "./png-ico.mjs";

const SIZE = 24;
const HALF_STROKE = 1.5 / 2;
const COLOUR = [0xe2, 0xe8, 0xf0]; // light slate
const SAMPLES = 8; // per axis, for the anti-aliased edge

/** Signed distance to a rounded rectangle (negative inside). */
function roundedRect(x0, y0, x1, y1, r) {
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const hx = (x1 - x0) / 2 - r;
  const hy = (y1 - y0) / 2 - r;
  return (px, py) => {
    const qx = Math.abs(px - cx) - hx;
    const qy = Math.abs(py - cy) - hy;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  };
}

function circle(cx, cy, r) {
  return (px, py) => Math.hypot(px - cx, py - cy) - r;
}

/** Near-distance to an ellipse, good enough for a thin outline. */
function ellipse(cx, cy, rx, ry) {
  return (px, py) => (Math.hypot((px - cx) / rx, (py - cy) / ry) - 1) * Math.min(rx, ry);
}

/** An outline: samples within half the stroke of the shape's edge, optionally only where `keep` holds. */
function outline(distance, keep = () => true) {
  return (px, py) => keep(px, py) && Math.abs(distance(px, py)) <= HALF_STROKE;
}

/** A person: a head and the upper arc of the shoulders. */
function person(cx, headY, headR, shoulderY, shoulderRx, shoulderRy) {
  const head = circle(cx, headY, headR);
  const shoulders = ellipse(cx, shoulderY, shoulderRx, shoulderRy);
  return {
    strokes: [outline(head), outline(shoulders, (_, py) => py <= shoulderY)],
    // What this person hides of the ones behind, with a little air around the outline.
    covers: (px, py) =>
      head(px, py) <= HALF_STROKE + 1 || (py <= shoulderY + 1 && shoulders(px, py) <= HALF_STROKE + 1),
  };
}

function render(strokes) {
  const rgba = new Uint8Array(SIZE * SIZE * 4);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      let hits = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const px = x + (sx + 0.5) / SAMPLES;
          const py = y + (sy + 0.5) / SAMPLES;
          if (strokes.some((stroke) => stroke(px, py))) hits++;
        }
      }
      const at = (y * SIZE + x) * 4;
      rgba.set([...COLOUR, Math.round((255 * hits) / (SAMPLES * SAMPLES))], at);
    }
  }
  return rgba;
}

// Three panels: a tall one over the full height on the left; on the right a taller one above a shorter one.
const feed = render([
  outline(roundedRect(3.5, 3.5, 10.5, 20.5, 2)),
  outline(roundedRect(13.5, 3.5, 20.5, 12.5, 2)),
  outline(roundedRect(13.5, 15.5, 20.5, 20.5, 2)),
]);

// Two people at the back, partly hidden by one in front.
const front = person(12, 11, 3, 22, 6, 4.5);
const behind = [person(6, 6.5, 2.5, 16, 4, 5), person(18, 6.5, 2.5, 16, 4, 5)];
const friends = render([
  ...front.strokes,
  ...behind.flatMap((p) => p.strokes.map((stroke) => (px, py) => !front.covers(px, py) && stroke(px, py))),
]);

const dataUrl = (rgba) => `data:image/png;base64,${encodePng(SIZE, SIZE, rgba).toString("base64")}`;
const target = join(dirname(fileURLToPath(import.meta.url)), "..", "web", "hub", "navIcons.ts");
writeFileSync(
  target,
  `// Made by tools/make-hub-nav-icons.mjs; run it again rather than editing these.\n` +
    `export const feedNavIcon =\n  "${dataUrl(feed)}";\n\n` +
    `export const friendsNavIcon =\n  "${dataUrl(friends)}";\n`,
);
console.log(target);
