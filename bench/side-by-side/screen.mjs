// The screen: Xvfb keeps its pixels in an XWD file; every 4th pixel of every 4th row is read straight
// from it.

import { closeSync, openSync, readSync } from "node:fs";
import path from "node:path";

import { sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { execFileAsync } from "./programs.mjs";

const STEP = 4;
// Samples that may differ from the settled picture while it counts as on screen: a blinking caret or
// an antialiasing difference, far below a card (tens of thousands of samples).
const SETTLED_SLACK = 200;
const SETTLE_MS = 2_500;

export function screenReader(fbdir, display) {
  const fd = openSync(path.join(fbdir, "Xvfb_screen0"), "r");
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, 100, 0);
  const u32 = (i) => head.readUInt32BE(i * 4);
  const [headerSize, width, height, bytesPerLine, colours] = [u32(0), u32(4), u32(5), u32(12), u32(19)];
  const offset = headerSize + colours * 12;
  const raw = Buffer.alloc(bytesPerLine * height);
  let empty = null;
  return {
    // Waits until no window is left on the screen, so the next start is watched from an empty one.
    async cleared() {
      await waitFor(() => differing(this.grab(), empty) === 0, { timeoutMs: 20_000, what: "an empty screen" });
    },
    grab() {
      readSync(fd, raw, 0, raw.length, offset);
      const out = new Uint32Array(Math.ceil(width / STEP) * Math.ceil(height / STEP));
      let k = 0;
      for (let y = 0; y < height; y += STEP) {
        for (let x = 0; x < width; x += STEP) out[k++] = raw.readUInt32LE(y * bytesPerLine + x * 4) & 0xffffff;
      }
      empty ??= out;
      return out;
    },
    display,
    close: () => closeSync(fd),
  };
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}

// Milliseconds from `startedAt` until the screen shows the picture it settles on (the sign-in card):
// watched until nothing changes by more than a caret's worth for SETTLE_MS. With `withFirstChange`,
// { settled, firstChange }: also when anything (a window's frame, a blank page) first showed.
export async function untilSettled(screen, startedAt, { timeoutMs = 60_000, withFirstChange = false } = {}) {
  const blank = screen.grab();
  const frames = [];
  let last = blank;
  let lastChange = null;
  while (Date.now() - startedAt < timeoutMs) {
    const now = Date.now();
    const frame = screen.grab();
    const d = differing(frame, last);
    if (d > 0) frames.push({ t: now, frame });
    if (d > SETTLED_SLACK) lastChange = now;
    last = frame;
    if (lastChange !== null && now - lastChange > SETTLE_MS) break;
    await sleep(10);
  }
  if (lastChange === null) throw new Error("nothing appeared on the screen");
  if (process.env.BENCH_SHOTS) {
    // What the figure was read from, to look at: the settled screen.
    await execFileAsync("import", ["-window", "root", path.join(process.env.BENCH_SHOTS, `settled-${startedAt}.png`)], {
      env: { ...process.env, DISPLAY: screen.display },
    });
  }
  const final = frames[frames.length - 1].frame;
  let i = frames.length - 1;
  while (i > 0 && differing(frames[i - 1].frame, final) <= SETTLED_SLACK) i--;
  const settled = frames[i].t - startedAt;
  return withFirstChange ? { settled, firstChange: frames[0].t - startedAt } : settled;
}
