// The page's own path, outside the desktop window: read, checked and drawn by the page.
import { afterEach, describe, expect, it, vi } from "vitest";
import { copySize } from "./pageCopy";
import { holdPictureCopy, pictureCopyNow } from "./copyStore";
import { ANIMATION_BUDGET, MAX_PICTURE_BYTES } from "./limits";
import {
  drawings,
  failToDecode,
  flush,
  forgetPictures,
  holdDrawings,
  holdUntilKnown,
  liveObjectUrls,
  pictureDataUrl,
  pngHeader,
  servePictures,
  shownBytes,
} from "./testing";

afterEach(() => {
  forgetPictures();
  vi.useRealTimers();
});

const SMALL = pngHeader(64, 64);
const HUGE = pngHeader(20000, 20000);
const SVG = new TextEncoder().encode(
  '<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><image href="http://x.test/huge.png"/></svg>',
);
// A display as large as the small picture: its copy is drawn at the picture's own size.
const BOX = { width: 64, height: 64 };
const hold = (url: string, box = BOX) => holdUntilKnown(url, box);

/** A body that never ends, counting what was read of it. */
function endlessBody(head: Uint8Array) {
  const state = { pulls: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      controller.enqueue(state.pulls === 0 ? head : new Uint8Array(256 * 1024));
      state.pulls += 1;
    },
    cancel() {
      state.cancelled = true;
    },
  });
  return { body, state };
}

describe("the copy of a picture", () => {
  it.each([
    { name: "a PNG data URL of sane size", url: pictureDataUrl(SMALL), verdict: "fits" },
    { name: "a PNG data URL of 20000 x 20000", url: pictureDataUrl(HUGE), verdict: "refused" },
    {
      name: "an SVG data URL, however small it says it is",
      url: pictureDataUrl(SVG, "image/svg+xml"),
      verdict: "refused",
    },
    { name: "a data URL that is not base64", url: "data:image/svg+xml,%3Csvg%2F%3E", verdict: "refused" },
    {
      name: "a data URL of more bytes than the cap",
      url: `data:image/png;base64,${"A".repeat((MAX_PICTURE_BYTES / 3) * 4 + 8)}`,
      verdict: "refused",
    },
    { name: "a link to a picture of sane size", url: "http://pictures.test/small.png", verdict: "fits" },
    { name: "a link to a picture of 20000 x 20000", url: "http://pictures.test/huge.png", verdict: "refused" },
    { name: "a link to an SVG", url: "http://pictures.test/nested.svg", verdict: "refused" },
    { name: "a link answered 404", url: "http://pictures.test/missing.png", verdict: "refused" },
    { name: "a link to a PNG without its header", url: "http://pictures.test/damaged.png", verdict: "refused" },
  ])("$name: $verdict", async ({ url, verdict }) => {
    servePictures({
      "http://pictures.test/small.png": SMALL,
      "http://pictures.test/huge.png": HUGE,
      "http://pictures.test/nested.svg": SVG,
      "http://pictures.test/missing.png": 404,
      "http://pictures.test/damaged.png": SMALL.slice(0, 12),
    });
    const { copy, release } = await hold(url);
    expect(copy.verdict).toBe(verdict);
    release();
  });

  it("is what was checked: the address is read once, and shown from that reading with the type read", async () => {
    let served = 0;
    vi.stubGlobal(
      "fetch",
      vi.fn(
        async () =>
          new Response((served++ === 0 ? SMALL : HUGE).slice(), { headers: { "content-type": "image/svg+xml" } }),
      ),
    );
    const first = await hold("http://swap.test/a.png");
    const second = await hold("http://swap.test/a.png");
    expect(served).toBe(1);
    expect(second.copy).toBe(first.copy);
    expect(await shownBytes(first.copy)).toEqual({ type: "image/png", bytes: Array.from(SMALL) });
    first.release();
    second.release();
  });

  it("stops reading an endless body at the byte cap", async () => {
    const endless = endlessBody(pngHeader(100, 100));
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(endless.body)),
    );
    const { copy, release } = await hold("http://endless.test/a.png");
    expect(copy.verdict).toBe("refused");
    expect(endless.state.cancelled).toBe(true);
    expect(endless.state.pulls).toBeLessThanOrEqual(MAX_PICTURE_BYTES / (256 * 1024) + 2);
    release();
  });

  it("reads nothing of a body announced over the cap", async () => {
    const endless = endlessBody(SMALL);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(endless.body, { headers: { "content-length": String(MAX_PICTURE_BYTES + 1) } })),
    );
    const { copy, release } = await hold("http://endless.test/announced.png");
    expect(copy.verdict).toBe("refused");
    expect(endless.state.cancelled).toBe(true);
    release();
  });

  it("remembers a refusal for every box, and never reads that address again", async () => {
    const server = servePictures({ "http://pictures.test/huge.png": HUGE, "http://pictures.test/gone.png": 404 });
    for (const box of [BOX, { width: 28, height: 28 }]) {
      for (const url of ["http://pictures.test/huge.png", "http://pictures.test/gone.png"]) {
        const { copy, release } = await hold(url, box);
        expect(copy.verdict).toBe("refused");
        release();
        await flush();
      }
    }
    expect(server.fetched).toEqual(["http://pictures.test/huge.png", "http://pictures.test/gone.png"]);
  });

  it.each([
    { name: "a connection that fails (or a link the page may not read)", failure: "throw" },
    { name: "an answer 503", failure: 503 },
    { name: "an answer 429", failure: 429 },
    { name: "a body that breaks off", failure: "break" },
  ])("asks again later after $name, while it is shown", async ({ failure }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let reads = 0;
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        if (reads++ > 0) return new Response(SMALL.slice());
        if (failure === "throw") throw new TypeError("Load failed");
        if (failure === "break") {
          const body = new ReadableStream<Uint8Array>({
            start: (controller) => controller.error(new TypeError("network error")),
          });
          return new Response(body);
        }
        return new Response(null, { status: failure as number });
      }),
    );
    const release = holdPictureCopy("http://flaky.test/a.png", BOX, () => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toBe(1);
    expect(pictureCopyNow("http://flaky.test/a.png", BOX)).toBeNull();
    await vi.advanceTimersByTimeAsync(3_000); // the longest first pause drawn

    await vi.waitFor(() => expect(pictureCopyNow("http://flaky.test/a.png", BOX)?.verdict).toBe("fits"));
    expect(reads).toBe(2);
    release();
  });
});

describe("the size a copy is drawn at", () => {
  it.each([
    { name: "a large square in a small square", picture: [4096, 4096], box: [28, 28], ratio: 1, size: [28, 28] },
    {
      name: "the same on a screen of two pixels to one",
      picture: [4096, 4096],
      box: [28, 28],
      ratio: 2,
      size: [56, 56],
    },
    { name: "a wide picture covers the box's height", picture: [3000, 1000], box: [96, 96], ratio: 1, size: [288, 96] },
    { name: "a banner covers the box's width", picture: [4096, 1024], box: [1920, 400], ratio: 1, size: [1920, 480] },
    {
      name: "a picture smaller than the box stays as it is",
      picture: [40, 20],
      box: [96, 96],
      ratio: 2,
      size: [40, 20],
    },
    { name: "a sliver keeps one pixel", picture: [4096, 1], box: [28, 28], ratio: 1, size: [4096, 1] },
    { name: "a fractional ratio rounds", picture: [1000, 1000], box: [28, 28], ratio: 1.25, size: [35, 35] },
  ])("$name", ({ picture, box, ratio, size }) => {
    const shown = copySize({ width: picture[0], height: picture[1] }, { width: box[0], height: box[1] }, ratio);
    expect([shown.width, shown.height]).toEqual(size);
  });
});

// Animated files reduced to what the checks read: a header, the animation's count and each frame's place.
const be32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, n >> 8];
const le24 = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const le32 = (n: number) => [...le16(n & 0xffff), ...le16(n >>> 16)];
const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
const pngChunk = (type: string, data: number[]) => [...be32(data.length), ...ascii(type), ...data, 0, 0, 0, 0];

/** An APNG header, its animation control and a frame control for each [width, height, x, y]. */
function animatedPng(width: number, height: number, frames: number, places: number[][] = []) {
  return Uint8Array.from([
    ...pngHeader(width, height),
    ...pngChunk("acTL", [...be32(frames), ...be32(0)]),
    ...places.flatMap(([w, h, x, y], i) =>
      pngChunk("fcTL", [...be32(i), ...be32(w), ...be32(h), ...be32(x), ...be32(y), 0, 1, 0, 1, 0, 0]),
    ),
  ]);
}

/** A GIF screen and one image descriptor, with one byte of picture data, for each [width, height, x, y]. */
function animatedGif(width: number, height: number, places: number[][]) {
  return Uint8Array.from([
    ...ascii("GIF89a"),
    ...le16(width),
    ...le16(height),
    0,
    0,
    0,
    ...places.flatMap(([w, h, x, y]) => [0x2c, ...le16(x), ...le16(y), ...le16(w), ...le16(h), 0, 2, 1, 0, 0]),
    0x3b,
  ]);
}

/** An animated WebP on a canvas whose first frame claims its own size, holding a lossless picture of it. */
function animatedWebp(canvas: number, frame: number) {
  const bits = ((frame - 1) | ((frame - 1) << 14)) >>> 0;
  const picture = [...ascii("VP8L"), ...le32(5), 0x2f, ...le32(bits), 0];
  const anmf = [
    ...ascii("ANMF"),
    ...le32(16 + picture.length),
    0,
    0,
    0,
    0,
    0,
    0,
    ...le24(frame - 1),
    ...le24(frame - 1),
    0,
    0,
    0,
    0,
    ...picture,
  ];
  const rest = [
    ...ascii("WEBP"),
    ...ascii("VP8X"),
    ...le32(10),
    0x02,
    0,
    0,
    0,
    ...le24(canvas - 1),
    ...le24(canvas - 1),
    ...ascii("ANIM"),
    ...le32(6),
    0,
    0,
    0,
    0,
    0,
    0,
    ...anmf,
    ...anmf,
  ];
  return Uint8Array.from([...ascii("RIFF"), ...le32(rest.length), ...rest]);
}

describe("what a display is shown of a picture", () => {
  const movingFrames = Math.floor(ANIMATION_BUDGET / (64 * 64));
  it.each([
    { name: "a still picture larger than the box: a copy covering it", file: pngHeader(400, 200), shown: [128, 64] },
    { name: "an animation within the budget: its own bytes", file: animatedPng(64, 64, movingFrames), shown: "own" },
    {
      name: "an animation one frame over the budget: a still copy",
      file: animatedPng(64, 64, movingFrames + 1),
      shown: [64, 64],
    },
    { name: "400 frames of 4096 x 4096: a still copy", file: animatedPng(4096, 4096, 400), shown: [64, 64] },
    {
      name: "a small APNG whose frame is larger than its canvas: a still copy",
      file: animatedPng(48, 48, 2, [
        [48, 48, 0, 0],
        [4096, 4096, 0, 0],
      ]),
      shown: [48, 48],
    },
    {
      name: "a small APNG whose frame lies outside its canvas: a still copy",
      file: animatedPng(48, 48, 2, [
        [48, 48, 0, 0],
        [8, 8, 4000, 4000],
      ]),
      shown: [48, 48],
    },
    {
      name: "a small GIF of two frames on its screen: its own bytes",
      file: animatedGif(48, 48, [
        [48, 48, 0, 0],
        [16, 16, 32, 32],
      ]),
      shown: "own",
    },
    {
      name: "a 48 x 48 GIF whose later frame is 4096 x 4096, clipped: a still copy",
      file: animatedGif(48, 48, [
        [48, 48, 0, 0],
        [4096, 4096, 0, 0],
      ]),
      shown: [48, 48],
    },
    {
      name: "a 100 x 100 WebP whose first frame is 16383 x 16383: refused",
      file: animatedWebp(100, 16383),
      shown: null,
    },
    { name: "a 100 x 100 WebP of sane frames: its own bytes", file: animatedWebp(100, 100), shown: "own" },
  ])("$name", async ({ file, shown }) => {
    const { copy, release } = await hold(pictureDataUrl(file));
    const type = file[0] === 0x89 ? "image/png" : file[0] === 0x47 ? "image/gif" : "image/webp";
    if (shown === null) expect(copy.verdict).toBe("refused");
    else if (typeof shown === "string") expect(await shownBytes(copy)).toEqual({ type, bytes: Array.from(file) });
    else
      expect(await shownBytes(copy)).toEqual({ type: "image/png", bytes: Array.from(pngHeader(shown[0], shown[1])) });
    release();
  });

  it("is drawn one picture at a time across the page", async () => {
    const release = holdDrawings();
    const urls = [100, 200, 300, 400, 500, 600].map((side) => pictureDataUrl(pngHeader(side, side)));
    const holds = urls.map((url) => hold(url));
    await vi.waitFor(() => expect(drawings.underWay).toBe(1));
    await flush();
    expect(drawings.underWay).toBe(1);
    release();
    for (const held of await Promise.all(holds)) {
      expect(held.copy.verdict).toBe("fits");
      held.release();
    }
    expect(drawings.mostAtOnce).toBe(1);
  });

  it("is the fallback for a picture the engine cannot draw, remembered for every box", async () => {
    const broken = pngHeader(256, 256);
    const server = servePictures({ "http://pictures.test/broken.png": broken });
    failToDecode(broken);
    const first = await hold("http://pictures.test/broken.png");
    expect(first.copy.verdict).toBe("refused");
    const second = await hold("http://pictures.test/broken.png", { width: 28, height: 28 });
    expect(second.copy.verdict).toBe("refused");
    expect(server.fetched).toHaveLength(1);
    expect(liveObjectUrls().size).toBe(0);
    first.release();
    second.release();
  });

  it("is never drawn for a reading that ends after every display let go", async () => {
    let answer: (response: Response) => void = () => undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>((resolve) => (answer = resolve))),
    );
    const release = holdPictureCopy("http://slow.test/a.png", BOX, () => undefined);
    release();
    await flush();
    answer(new Response(SMALL.slice()));
    await flush();
    expect(drawings.mostAtOnce).toBe(0);
    expect(liveObjectUrls().size).toBe(0);
  });
});
