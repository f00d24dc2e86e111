// The copies in the desktop window, made by the host, and what every display shares: the copies kept, the
// refusals remembered, the failures asked again.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../api/testing";
import type { FakeHost } from "../api/testing";
import { COPY_CACHE_BYTES, holdPictureCopy, pictureCopyNow, retryPause } from "./copyStore";
import { MAX_PICTURE_BYTES } from "./limits";
import {
  drawings,
  flush,
  forgetPictures,
  holdImageDecodes,
  holdUntilKnown,
  liveObjectUrls,
  pictureDataUrl,
  pngHeader,
  servePictures,
  shownBytes,
} from "./testing";

const BOX = { width: 28, height: 28 };
const COPY = Uint8Array.from([0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4]);
const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const copyAnswer = (width = 28, height = 28, bytes = COPY) => ({
  bytes: base64(bytes),
  type: "image/webp",
  width,
  height,
  frames: 1,
});

let host: FakeHost;
let fetched: string[];
beforeEach(() => {
  // Any read by the page itself would show here: in the window, the page reads nothing of a picture.
  fetched = servePictures({}).fetched;
  host = installFakeHost();
});
afterEach(() => {
  forgetPictures();
  host.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const pictureCalls = () => host.invoke.mock.calls.filter(([cmd]) => cmd === "picture_copy").map(([, args]) => args);

describe("a picture from others in the desktop window", () => {
  it.each([
    { name: "an icon", box: [28, 28], ratio: 1, asked: [28, 28] },
    { name: "an icon on a screen of two pixels to one", box: [28, 28], ratio: 2, asked: [56, 56] },
    { name: "an avatar at a ratio of 1.15, rounded up", box: [96, 96], ratio: 1.15, asked: [111, 111] },
    { name: "a box that is whole at its ratio stays whole", box: [100, 400], ratio: 1.1, asked: [110, 440] },
    { name: "a banner wider than the host's largest side", box: [3000, 400], ratio: 2, asked: [4096, 800] },
  ])("is asked of the host at the box in device pixels: $name", async ({ box, ratio, asked }) => {
    vi.stubGlobal("devicePixelRatio", ratio);
    host.answer("picture_copy", copyAnswer());
    const url = "https://elsewhere.test/a.png";
    const { copy, release } = await holdUntilKnown(url, { width: box[0], height: box[1] });
    expect(copy.verdict).toBe("fits");
    expect(pictureCalls()).toEqual([{ url, width: asked[0], height: asked[1] }]);
    release();
  });

  it.each([
    { name: "a link", url: "http://elsewhere.test/a.gif" },
    { name: "a data URL", url: pictureDataUrl(pngHeader(64, 64)) },
  ])("as $name, is shown only from the host's copy, never read or drawn by the page", async ({ url }) => {
    host.answer("picture_copy", copyAnswer());
    const { copy, release } = await holdUntilKnown(url, BOX);
    expect(await shownBytes(copy)).toEqual({ type: "image/webp", bytes: Array.from(COPY) });
    expect(pictureCalls()).toEqual([{ url, width: 28, height: 28 }]);
    expect(fetched).toEqual([]);
    expect(drawings.mostAtOnce).toBe(0);
    release();
  });

  it.each([
    { name: "the host's refusal", answer: { refused: "not a PNG, JPEG, GIF or WebP" } },
    { name: "no record", answer: null },
    { name: "a copy of another type", answer: { ...copyAnswer(), type: "image/svg+xml" } },
    { name: "a copy whose bytes are not base64", answer: { ...copyAnswer(), bytes: "@@@" } },
    { name: "a copy without its size", answer: { ...copyAnswer(), width: undefined } },
  ])("shows the fallback for $name, and remembers it for every box", async ({ answer }) => {
    host.answer("picture_copy", answer);
    const url = "https://elsewhere.test/refused.png";
    const first = await holdUntilKnown(url, BOX);
    const second = await holdUntilKnown(url, { width: 96, height: 96 });
    expect([first.copy.verdict, second.copy.verdict]).toEqual(["refused", "refused"]);
    expect(pictureCalls()).toHaveLength(1);
    expect(liveObjectUrls().size).toBe(0);
    first.release();
    second.release();
  });

  it.each([
    { name: "an address that is not http(s)", url: "ftp://elsewhere.test/a.png" },
    { name: "a data URL that is not base64", url: "data:image/svg+xml,%3Csvg%2F%3E" },
    {
      name: "a data URL over the byte cap",
      url: `data:image/png;base64,${"A".repeat((MAX_PICTURE_BYTES / 3) * 4 + 8)}`,
    },
  ])("refuses $name without asking the host", async ({ url }) => {
    const { copy, release } = await holdUntilKnown(url, BOX);
    expect(copy.verdict).toBe("refused");
    expect(pictureCalls()).toEqual([]);
    release();
  });

  it("asks for every display at once: slow pictures hold no other back", async () => {
    const answers = new Map<string, (value: unknown) => void>();
    host.answer(
      "picture_copy",
      (args: Record<string, unknown>) => new Promise((resolve) => answers.set(String(args.url), resolve)),
    );
    const slow = ["a", "b", "c", "d", "e", "f"].map((name) => `https://slow.test/${name}.png`);
    const releases = slow.map((url) => holdPictureCopy(url, BOX, () => undefined));
    const normal = holdUntilKnown("https://normal.test/icon.png", BOX);
    await vi.waitFor(() => expect(answers.size).toBe(7));
    answers.get("https://normal.test/icon.png")?.(copyAnswer());
    const { copy, release } = await normal;
    expect(copy.verdict).toBe("fits");
    expect(slow.map((url) => pictureCopyNow(url, BOX))).toEqual(slow.map(() => null));
    release();
    releases.forEach((letGo) => letGo());
  });
});

describe("the pause before a failure is asked again", () => {
  it.each([
    { failures: 1, step: 2_000 },
    { failures: 2, step: 4_000 },
    { failures: 4, step: 16_000 },
    { failures: 5, step: 30_000 },
    { failures: 40, step: 30_000 },
  ])("after $failures failures is drawn around its step of $step ms", ({ failures, step }) => {
    expect(retryPause(failures, () => 0)).toBe(step / 2);
    expect(retryPause(failures, () => 0.5)).toBe(step);
    expect(retryPause(failures, () => 0.999)).toBeLessThan(step * 1.5);
    expect(retryPause(failures, () => 0.999)).toBeGreaterThan(step * 1.49);
  });
});

describe("a failure that may pass", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    // Every pause at its step, unless a test draws otherwise.
    vi.spyOn(Math, "random").mockReturnValue(0.5);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  /** A host whose every answer is a passing failure; gives the seconds at which it was asked. */
  function failingHost(answer: () => Promise<unknown> = () => Promise.reject("the picture server answered 503")) {
    const times: number[] = [];
    let now = 0;
    host.answer("picture_copy", () => {
      times.push(now);
      return answer();
    });
    return {
      times,
      async runTo(seconds: number) {
        // A call made while the clock moves to the next second is taken to be at that second.
        while (now < seconds) {
          now++;
          await vi.advanceTimersByTimeAsync(1_000);
        }
      },
    };
  }

  it("is asked again with a growing pause while it is shown, with no click", async () => {
    const failing = failingHost();
    const release = holdPictureCopy("https://flaky.test/a.png", BOX, () => undefined);
    await failing.runTo(125);
    expect(failing.times).toEqual([0, 2, 6, 14, 30, 60, 90, 120]);
    expect(pictureCopyNow("https://flaky.test/a.png", BOX)).toBeNull();
    release();
  });

  it("is shown once it answers, for every display that waits", async () => {
    let calls = 0;
    host.answer("picture_copy", () => (++calls <= 2 ? Promise.reject("no answer in time") : copyAnswer()));
    const heard: string[] = [];
    const url = "https://flaky.test/b.png";
    const releases = ["rail", "menu"].map((who) => holdPictureCopy(url, BOX, () => heard.push(who)));
    await vi.advanceTimersByTimeAsync(5_999);
    expect([calls, pictureCopyNow(url, BOX)]).toEqual([2, null]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(pictureCopyNow(url, BOX)?.verdict).toBe("fits"));
    expect(heard).toEqual(["rail", "menu"]);
    releases.forEach((letGo) => letGo());
  });

  it("is asked no more once no display shows it, and afresh when one shows it again", async () => {
    const url = "https://flaky.test/c.png";
    const failing = failingHost();
    let release = holdPictureCopy(url, BOX, () => undefined);
    await failing.runTo(3);
    expect(failing.times).toEqual([0, 2]);
    release();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(pictureCalls()).toHaveLength(2);
    release = holdPictureCopy(url, BOX, () => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureCalls()).toHaveLength(3);
    release();
  });

  it("comes back at times drawn apart, so failures that came together do not stay in step", async () => {
    const draws = [0.1, 0.9, 0.3, 0.7];
    vi.spyOn(Math, "random").mockImplementation(() => draws.shift() ?? 0.5);
    const failing = failingHost(() => Promise.resolve({ passing: "the picture address answered 503" }));
    const releases = ["a", "b"].map((name) => holdPictureCopy(`https://flaky.test/${name}.png`, BOX, () => undefined));
    await failing.runTo(10);
    const asked = (name: string) => pictureCalls().filter((args) => args.url === `https://flaky.test/${name}.png`);
    // a is asked again after 1.2 s and 3.2 s more, b after 2.8 s and 4.8 s more.
    expect(failing.times).toEqual([0, 0, 2, 3, 5, 8]);
    expect([asked("a").length, asked("b").length]).toEqual([3, 3]);
    releases.forEach((letGo) => letGo());
  });

  it.each([
    { name: "in seconds", retryAfter: 3600 },
    { name: "past the usual pauses", retryAfter: 45 },
  ])("is not asked again before the server's Retry-After ($name), by any display", async ({ retryAfter }) => {
    const failing = failingHost(() => Promise.resolve({ passing: "the picture address answered 429", retryAfter }));
    const url = "https://patient.test/a.png";
    let release = holdPictureCopy(url, BOX, () => undefined);
    await failing.runTo(retryAfter - 2);
    // A display that comes back, or another box, waits as well.
    release();
    await vi.advanceTimersByTimeAsync(0);
    release = holdPictureCopy(url, BOX, () => undefined);
    const other = holdPictureCopy(url, { width: 96, height: 96 }, () => undefined);
    await failing.runTo(retryAfter - 1);
    expect(failing.times).toEqual([0]);
    await failing.runTo(retryAfter + 1);
    expect(failing.times).toEqual([0, retryAfter, retryAfter]);
    release();
    other();
  });

  it.each([
    { name: "shorter than the pause", retryAfter: 1 },
    { name: "already past", retryAfter: 0 },
    { name: "not a number", retryAfter: "3600" },
    { name: "negative", retryAfter: -3600 },
  ])("is asked at the usual pauses when the server's Retry-After is $name", async ({ retryAfter }) => {
    const failing = failingHost(() => Promise.resolve({ passing: "the picture address answered 503", retryAfter }));
    const release = holdPictureCopy("https://patient.test/b.png", BOX, () => undefined);
    await failing.runTo(7);
    expect(failing.times).toEqual([0, 2, 6]);
    release();
  });

  it.each([
    { name: "over the byte cap", url: "https://big.test/a.png" },
    { name: "the picture address names no host", url: "http:///x" },
    { name: "a picture address is longer than 8192 bytes", url: `https://long.test/${"a".repeat(9000)}` },
  ])("is not a refusal: an address refused as $name is never asked again", async ({ name, url }) => {
    host.answer("picture_copy", { refused: name });
    let release = holdPictureCopy(url, BOX, () => undefined);
    await vi.advanceTimersByTimeAsync(600_000);
    release();
    await vi.advanceTimersByTimeAsync(0);
    release = holdPictureCopy(url, { width: 96, height: 96 }, () => undefined);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(pictureCalls()).toHaveLength(1);
    expect(pictureCopyNow(url, BOX)?.verdict).toBe("refused");
    release();
  });
});

describe("the copies kept", () => {
  it("are shown again at once by a display that comes back, without asking the host", async () => {
    host.answer("picture_copy", copyAnswer(1920, 480));
    const url = "https://banners.test/hub.jpg";
    const box = { width: 1920, height: 400 };
    const first = await holdUntilKnown(url, box);
    first.release();
    await flush();
    // What a display that mounts again reads before it holds anything: no fallback in between.
    expect(pictureCopyNow(url, box)).toBe(first.copy);
    for (let visit = 0; visit < 50; visit++) {
      const again = holdPictureCopy(url, box, () => undefined);
      expect(pictureCopyNow(url, box)).toBe(first.copy);
      again();
      await flush();
    }
    expect(pictureCalls()).toHaveLength(1);
    expect(await shownBytes(first.copy)).toEqual({ type: "image/webp", bytes: Array.from(COPY) });
  });

  it("stay within their byte budget, the one let go longest ago going first", async () => {
    // Each copy holds a little over a quarter of the budget in decoded pixels: three fit, four do not.
    const side = Math.ceil(Math.sqrt(COPY_CACHE_BYTES / 4 / 4));
    host.answer("picture_copy", copyAnswer(side, side));
    const urls = ["a", "b", "c", "d", "e"].map((name) => `https://big.test/${name}.png`);
    const copies = [];
    for (const url of urls) {
      const { copy, release } = await holdUntilKnown(url, BOX);
      copies.push(copy);
      release();
      await flush();
    }
    const live = copies.map((copy) => copy.verdict === "fits" && liveObjectUrls().has(copy.src));
    expect(live).toEqual([false, false, true, true, true]);
    expect(pictureCopyNow(urls[0], BOX)).toBeNull();
    await holdUntilKnown(urls[0], BOX);
    await holdUntilKnown(urls[4], BOX);
    expect(pictureCalls().map((args) => args.url)).toEqual([...urls, urls[0]]);
  });

  it("keep no copy larger than the whole budget, and none while it is shown counts against it", async () => {
    const url = "https://big.test/huge-copy.png";
    host.answer("picture_copy", copyAnswer(4096, 4096));
    const shown = await holdUntilKnown(url, BOX);
    host.answer("picture_copy", copyAnswer(28, 28));
    const small = await holdUntilKnown("https://small.test/a.png", BOX);
    small.release();
    await flush();
    expect(pictureCopyNow("https://small.test/a.png", BOX)).toBe(small.copy);
    shown.release();
    await flush();
    expect(shown.copy.verdict === "fits" && liveObjectUrls().has(shown.copy.src)).toBe(false);
    expect(pictureCopyNow(url, BOX)).toBeNull();
  });
});

describe("a display waiting for its copy", () => {
  it("is told of it only once the engine has decoded it: never an empty frame", async () => {
    host.answer("picture_copy", copyAnswer());
    const letDecode = holdImageDecodes();
    const url = "https://avatars.test/a.png";
    let heard = 0;
    const release = holdPictureCopy(url, BOX, () => heard++);
    await vi.waitFor(() => expect(liveObjectUrls().size).toBe(1));
    await flush();
    expect([heard, pictureCopyNow(url, BOX)]).toEqual([0, null]);
    letDecode();
    await vi.waitFor(() => expect(pictureCopyNow(url, BOX)?.verdict).toBe("fits"));
    expect(heard).toBe(1);
    release();
  });

  it("keeps the fallback for a copy the engine cannot decode", async () => {
    host.answer("picture_copy", copyAnswer());
    const decode = vi.spyOn(HTMLImageElement.prototype, "decode").mockRejectedValue(new Error("EncodingError"));
    const { copy, release } = await holdUntilKnown("https://avatars.test/b.png", BOX);
    expect(decode).toHaveBeenCalled();
    expect(copy.verdict).toBe("refused");
    expect(liveObjectUrls().size).toBe(0);
    release();
  });

  it("that went away before the host answered leaves no copy behind", async () => {
    let answer: (value: unknown) => void = () => undefined;
    host.answer("picture_copy", () => new Promise((resolve) => (answer = resolve)));
    const release = holdPictureCopy("https://slow.test/gone.png", BOX, () => undefined);
    await vi.waitFor(() => expect(pictureCalls()).toHaveLength(1));
    release();
    await flush();
    answer(copyAnswer());
    await flush();
    expect(liveObjectUrls().size).toBe(0);
    expect(pictureCopyNow("https://slow.test/gone.png", BOX)).toBeNull();
  });
});
