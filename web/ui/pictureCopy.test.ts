import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../api/testing";
import type { FakeHost } from "../api/testing";
import { ANIMATION_BUDGET, copySize, holdPictureCopy, MAX_PICTURE_BYTES, pictureCopyNow } from "./pictureCopy";
import type { PictureCopy } from "./pictureCopy";
import {
  drawings,
  failToDecode,
  forgetPictures,
  holdDrawings,
  liveObjectUrls,
  pictureDataUrl,
  pngHeader,
  servePictures,
} from "./testing";

afterEach(() => forgetPictures());

const SMALL = pngHeader(64, 64);
const HUGE = pngHeader(20000, 20000);
const SVG = new TextEncoder().encode(
  '<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><image href="http://x.test/huge.png"/></svg>',
);

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  host = null;
});

// A display as large as the small picture: its copy is drawn at the picture's own size.
const BOX = { width: 64, height: 64 };

/** Holds the address until its copy is known, as a display does, and gives the copy and the release. */
async function hold(url: string, box = BOX): Promise<{ copy: PictureCopy; release: () => void }> {
  let known: () => void = () => undefined;
  const settled = new Promise<void>((resolve) => (known = resolve));
  const release = holdPictureCopy(url, box, () => known());
  if (pictureCopyNow(url, box) === null) await settled;
  const copy = pictureCopyNow(url, box);
  if (copy === null) throw new Error("no copy");
  return { copy, release };
}

async function shownBytes(copy: PictureCopy): Promise<{ type: string; bytes: number[] } | null> {
  if (copy.verdict !== "fits") return null;
  const blob = liveObjectUrls().get(copy.src);
  if (blob === undefined) return null;
  return { type: blob.type, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
}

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

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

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
    { name: "a link answered 404", url: "http://pictures.test/missing.png", verdict: "broken" },
    { name: "a link to a PNG without its header", url: "http://pictures.test/damaged.png", verdict: "broken" },
    { name: "a link the page may not read, in a browser", url: "http://elsewhere.test/a.png", verdict: "refused" },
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

  it("remembers a refusal, and reads a broken picture again the next time", async () => {
    const server = servePictures({ "http://pictures.test/huge.png": HUGE, "http://pictures.test/gone.png": 500 });
    for (let round = 0; round < 2; round++) {
      for (const url of ["http://pictures.test/huge.png", "http://pictures.test/gone.png"]) {
        const { release } = await hold(url);
        release();
        await flush();
      }
    }
    expect(server.fetched).toEqual([
      "http://pictures.test/huge.png",
      "http://pictures.test/gone.png",
      "http://pictures.test/gone.png",
    ]);
  });
});

describe("a link the page may not read, in the desktop host", () => {
  const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));

  it.each([
    { name: "bytes of a sane picture", answer: { bytes: base64(SMALL) }, verdict: "fits" },
    { name: "bytes of a huge picture", answer: { bytes: base64(HUGE) }, verdict: "refused" },
    { name: "bytes of an SVG", answer: { bytes: base64(SVG) }, verdict: "refused" },
    { name: "a body over the host's cap", answer: { too_large: true }, verdict: "refused" },
    { name: "a failure", answer: () => Promise.reject("Could not connect to server"), verdict: "broken" },
    { name: "no record", answer: null, verdict: "broken" },
  ])("is read by the host: $name is $verdict", async ({ answer, verdict }) => {
    servePictures({});
    host = installFakeHost();
    host.answer("fetch_picture", answer);
    const { copy, release } = await hold("https://elsewhere.test/a.png");
    expect(copy.verdict).toBe(verdict);
    expect(host.invoke.mock.calls).toEqual([["fetch_picture", { url: "https://elsewhere.test/a.png" }]]);
    if (verdict === "fits") expect(await shownBytes(copy)).toEqual({ type: "image/png", bytes: Array.from(SMALL) });
    release();
  });

  it("asks the host for two at a time", async () => {
    servePictures({});
    host = installFakeHost();
    const answers: ((value: unknown) => void)[] = [];
    host.answer("fetch_picture", () => new Promise((resolve) => answers.push(resolve)));
    const urls = ["a", "b", "c", "d"].map((name) => `https://elsewhere.test/${name}.png`);
    const holds = urls.map((url) => hold(url));
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    await flush();
    expect(answers).toHaveLength(2);
    while (answers.length < 4) {
      answers[answers.length - 2]?.({ bytes: base64(SMALL) });
      await vi.waitFor(() => expect(host?.invoke.mock.calls.length).toBeGreaterThan(answers.length - 1));
    }
    answers.forEach((answer) => answer({ bytes: base64(SMALL) }));
    for (const held of await Promise.all(holds)) {
      expect(held.copy.verdict).toBe("fits");
      held.release();
    }
  });

  it("is never asked for an address that is not http(s)", async () => {
    servePictures({});
    host = installFakeHost();
    const { copy, release } = await hold("ftp://elsewhere.test/a.png");
    expect(copy.verdict).toBe("refused");
    expect(host.commands()).toEqual([]);
    release();
  });
});

describe("the lifetime of a copy", () => {
  it("is shared by the displays of one address and revoked once the last lets go", async () => {
    const url = pictureDataUrl(SMALL);
    const first = await hold(url);
    const second = await hold(url);
    expect(first.copy).toBe(second.copy);
    expect(liveObjectUrls().size).toBe(1);
    first.release();
    await flush();
    expect(liveObjectUrls().size).toBe(1);
    second.release();
    await flush();
    expect(liveObjectUrls().size).toBe(0);
    expect(pictureCopyNow(url, BOX)).toBeNull();
  });

  it("survives a display replaced by another of the same address in one turn", async () => {
    const url = pictureDataUrl(SMALL);
    const first = await hold(url);
    first.release();
    const second = holdPictureCopy(url, BOX, () => undefined);
    await flush();
    expect(pictureCopyNow(url, BOX)).toBe(first.copy);
    expect(liveObjectUrls().size).toBe(1);
    second();
  });

  it("is never made for a reading that ends after every display let go", async () => {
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
    expect(liveObjectUrls().size).toBe(0);
  });
});

/** A PNG header whose animation control declares the frames: all the frame count reads. */
function animatedPng(width: number, height: number, frames: number): Uint8Array<ArrayBuffer> {
  const control = [0, 0, 0, 8, 0x61, 0x63, 0x54, 0x4c, frames >>> 24, (frames >> 16) & 0xff, (frames >> 8) & 0xff];
  return Uint8Array.from([...pngHeader(width, height), ...control, frames & 0xff, 0, 0, 0, 0, 0, 0, 0, 0]);
}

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

describe("what a display is shown of a picture", () => {
  const movingFrames = Math.floor(ANIMATION_BUDGET / (64 * 64));
  it.each([
    { name: "a still picture larger than the box: a copy covering it", file: pngHeader(400, 200), drawn: [128, 64] },
    { name: "an animation within the budget: its own bytes", file: animatedPng(64, 64, movingFrames), drawn: null },
    {
      name: "an animation one frame over the budget: a still copy",
      file: animatedPng(64, 64, movingFrames + 1),
      drawn: [64, 64],
    },
    { name: "400 frames of 4096 x 4096: a still copy", file: animatedPng(4096, 4096, 400), drawn: [64, 64] },
  ])("$name", async ({ file, drawn }) => {
    const { copy, release } = await hold(pictureDataUrl(file));
    expect(await shownBytes(copy)).toEqual({
      type: "image/png",
      bytes: Array.from(drawn === null ? file : pngHeader(drawn[0], drawn[1])),
    });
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
});
