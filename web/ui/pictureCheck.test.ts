import { afterEach, describe, expect, it, vi } from "vitest";
import { checkPicture, knownPictureVerdict } from "./pictureCheck";
import { forgetPictures, pictureDataUrl, pngHeader, serveOffscreenImages, servePictures } from "./testing";

afterEach(() => forgetPictures());

const HUGE = pngHeader(20000, 20000);
const SMALL = pngHeader(64, 64);

describe("knownPictureVerdict", () => {
  it.each([
    { name: "a PNG data URL of sane size", url: pictureDataUrl(SMALL), verdict: "fits" },
    { name: "a PNG data URL of 20000 x 20000", url: pictureDataUrl(HUGE), verdict: "too-large" },
    {
      name: "a data URL whose header lies past the first few kilobytes of base64",
      url: pictureDataUrl(
        Uint8Array.from([0xff, 0xd8, ...jpegComment(20_000), 0xff, 0xc0, 0, 17, 8, 0x4e, 0x20, 0x4e, 0x20, 3]),
        "image/jpeg",
      ),
      verdict: "too-large",
    },
    {
      name: "an SVG data URL: read by the engine instead",
      url: pictureDataUrl(new TextEncoder().encode("<svg/>"), "image/svg+xml"),
      verdict: null,
    },
    { name: "a data URL that is not base64", url: "data:image/svg+xml,%3Csvg%2F%3E", verdict: null },
    { name: "an http address not checked yet", url: "http://pictures.test/a.png", verdict: null },
  ])("$name: $verdict", ({ url, verdict }) => {
    expect(knownPictureVerdict(url)).toBe(verdict);
  });
});

function jpegComment(length: number): number[] {
  return [0xff, 0xfe, (length + 2) >> 8, (length + 2) & 0xff, ...new Array<number>(length).fill(0x20)];
}

describe("checkPicture", () => {
  it("reads the header of a fetched picture, and asks once per address", async () => {
    const server = servePictures({ "http://pictures.test/huge.png": HUGE, "http://pictures.test/small.png": SMALL });
    const images = serveOffscreenImages({});
    await expect(
      Promise.all([checkPicture("http://pictures.test/huge.png"), checkPicture("http://pictures.test/huge.png")]),
    ).resolves.toEqual(["too-large", "too-large"]);
    await expect(checkPicture("http://pictures.test/small.png")).resolves.toBe("fits");
    expect(knownPictureVerdict("http://pictures.test/huge.png")).toBe("too-large");
    await checkPicture("http://pictures.test/huge.png");
    expect(server.fetched).toEqual(["http://pictures.test/huge.png", "http://pictures.test/small.png"]);
    expect(images.loaded).toEqual([]);
  });

  it("stops reading once the header is in", async () => {
    let pulls = 0;
    const cancel = vi.fn();
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(pulls === 0 ? HUGE : new Uint8Array(64 * 1024));
        pulls += 1;
      },
      cancel,
    });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(endless)),
    );
    await expect(checkPicture("http://pictures.test/endless.png")).resolves.toBe("too-large");
    expect(pulls).toBeLessThanOrEqual(2);
    expect(cancel).toHaveBeenCalled();
  });

  it.each([
    {
      name: "not fetchable from the page (no CORS)",
      url: "http://elsewhere.test/huge.png",
      size: [20000, 20000],
      verdict: "too-large",
    },
    { name: "not fetchable, of sane size", url: "http://elsewhere.test/ok.png", size: [900, 300], verdict: "fits" },
    {
      name: "of a format the header reader does not know",
      url: "http://pictures.test/pic.svg",
      size: [64, 64],
      verdict: "fits",
    },
    { name: "that fails to load at all", url: "http://elsewhere.test/missing.png", size: undefined, verdict: "broken" },
  ] as const)("a picture $name is measured off screen: $verdict", async ({ url, size, verdict }) => {
    servePictures({ "http://pictures.test/pic.svg": new TextEncoder().encode("<svg/>") });
    const images = serveOffscreenImages(size ? { [url]: [size[0], size[1]] } : {});
    await expect(checkPicture(url)).resolves.toBe(verdict);
    expect(images.loaded).toEqual([url]);
  });

  it("a picture that failed is tried again the next time", async () => {
    servePictures({});
    const images = serveOffscreenImages({});
    await expect(checkPicture("http://elsewhere.test/flaky.png")).resolves.toBe("broken");
    expect(knownPictureVerdict("http://elsewhere.test/flaky.png")).toBeNull();
    await expect(checkPicture("http://elsewhere.test/flaky.png")).resolves.toBe("broken");
    expect(images.loaded).toHaveLength(2);
  });
});
