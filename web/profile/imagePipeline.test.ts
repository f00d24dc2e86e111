import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  AVATAR_BUDGET,
  BANNER_BUDGET,
  compressCanvas,
  cropAvatar,
  cropBanner,
  dataUrlLimit,
  readImageAsDataUrl,
  validateImageFile,
} from "./imagePipeline";
import { pictureDataUrl, pngHeader, wholePng } from "../pictures/testing";

interface DrawCall {
  args: unknown[];
}

/** A canvas that records its size, what was drawn on it and every encoding it was asked for. */
class RecordingCanvas {
  width = 0;
  height = 0;
  draws: DrawCall[] = [];
  qualities: number[] = [];
  /** Data URL length answered per encoding, in order; the last one repeats. */
  lengths: number[] = [100];
  hasContext = true;

  /** Whether the engine puts pixels down when asked to draw; a huge picture can leave the canvas blank. */
  drawsPixels = true;

  getContext(kind: string) {
    if (kind !== "2d" || !this.hasContext) return null;
    return {
      drawImage: (...args: unknown[]) => this.draws.push({ args }),
      getImageData: (_x: number, _y: number, width: number, height: number) => {
        const data = new Uint8ClampedArray(width * height * 4);
        // One opaque pixel at the end, so the whole area has to be looked at.
        if (this.draws.length > 0 && this.drawsPixels) data[data.length - 1] = 255;
        return { data };
      },
    };
  }

  toDataURL(type: string, quality: number) {
    expect(type).toBe("image/jpeg");
    this.qualities.push(quality);
    const length = this.lengths[Math.min(this.qualities.length - 1, this.lengths.length - 1)];
    const head = "data:image/jpeg;base64,";
    return head + "A".repeat(Math.max(0, length - head.length));
  }
}

let canvases: RecordingCanvas[] = [];
let nextCanvasSetup: (canvas: RecordingCanvas, index: number) => void = () => undefined;

/**
 * Picture decoding: a URL containing "broken" fails to load, one containing "undecodable" loads but fails to
 * decode; a loaded picture has the size `FakeImage.size`.
 */
class FakeImage {
  static created = 0;
  static size: [number, number] = [64, 64];
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = FakeImage.size[0];
  naturalHeight = FakeImage.size[1];
  private url = "";
  constructor() {
    FakeImage.created += 1;
  }
  set src(url: string) {
    this.url = url;
    queueMicrotask(() => (url.includes("broken") ? this.onerror?.() : this.onload?.()));
  }
  decode() {
    return this.url.includes("undecodable")
      ? Promise.reject(new DOMException("Decoding error.", "EncodingError"))
      : Promise.resolve();
  }
}

beforeEach(() => {
  FakeImage.created = 0;
  FakeImage.size = [64, 64];
  canvases = [];
  nextCanvasSetup = () => undefined;
  const realCreate = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    if (tag !== "canvas") return realCreate(tag);
    const canvas = new RecordingCanvas();
    nextCanvasSetup(canvas, canvases.length);
    canvases.push(canvas);
    return canvas as unknown as HTMLCanvasElement;
  }) as typeof document.createElement);
  vi.stubGlobal("Image", FakeImage);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("validateImageFile", () => {
  it.each([
    [{ type: "image/png", size: 8388608 }, null],
    [{ type: "image/png", size: 8388609 }, "Файл слишком большой (макс. 8 МБ)"],
    [{ type: "", size: 10 }, "Выберите изображение"],
    [{ type: "IMAGE/PNG", size: 10 }, "Выберите изображение"],
    [{ type: "application/pdf", size: 10 }, "Выберите изображение"],
    // The type is checked before the size.
    [{ type: "text/plain", size: 9e9 }, "Выберите изображение"],
  ])("%o -> %s", (file, message) => {
    if (message === null) expect(() => validateImageFile(file)).not.toThrow();
    else expect(() => validateImageFile(file)).toThrow(message);
  });
});

const UNDECODABLE = "Не удалось обработать изображение";
const TOO_LARGE = "Изображение слишком большое (макс. 36 мегапикселей)";

describe("readImageAsDataUrl", () => {
  it("reads a picture file as a data URL", async () => {
    const file = new File([wholePng(2, 2)], "a.png", { type: "image/png" });
    await expect(readImageAsDataUrl(file)).resolves.toBe(pictureDataUrl(wholePng(2, 2)));
    expect(FakeImage.created).toBe(0);
  });

  const jpegStart = Uint8Array.from([0xff, 0xd8, 0xff, 0xdb, 0, 0x43]);
  it.each([
    { name: "a PNG cut inside its header", file: pngHeader(64, 64).slice(0, 20), text: UNDECODABLE },
    { name: "a PNG cut after its header", file: pngHeader(64, 64), text: UNDECODABLE },
    { name: "a JPEG cut inside its first segment", file: jpegStart, text: UNDECODABLE },
    { name: "a PNG of 20000 x 20000 pixels", file: wholePng(20000, 20000), text: TOO_LARGE },
    { name: "a PNG just over 36 megapixels", file: wholePng(6001, 6000), text: TOO_LARGE },
    { name: "a PNG of 36 megapixels", file: wholePng(6000, 6000), text: null },
  ])("$name: $text, read before anything decodes it", async ({ file, text }) => {
    const reading = readImageAsDataUrl(new File([file], "picture", { type: "image/png" }));
    if (text === null) await expect(reading).resolves.toMatch(/^data:image\/png;base64,/);
    else await expect(reading).rejects.toThrow(text);
    expect(FakeImage.created).toBe(0);
  });

  it.each([
    { name: "of sane size", size: [640, 480] as [number, number], url: "data:image/bmp;base64,Qk0A", text: null },
    {
      name: "over 36 megapixels",
      size: [7000, 7000] as [number, number],
      url: "data:image/bmp;base64,Qk0A",
      text: TOO_LARGE,
    },
  ])("a format not read here is measured by the engine without drawing it: $name", async ({ size, text }) => {
    FakeImage.size = size;
    const reading = readImageAsDataUrl(new File([Uint8Array.from([0x42, 0x4d, 0])], "a.bmp", { type: "image/bmp" }));
    if (text === null) await expect(reading).resolves.toBe("data:image/bmp;base64,Qk0A");
    else await expect(reading).rejects.toThrow(text);
    expect(FakeImage.created).toBe(1);
    expect(canvases).toHaveLength(0);
  });

  it("refuses before reading anything", async () => {
    const read = vi.spyOn(FileReader.prototype, "readAsDataURL");
    const file = new File(["x"], "a.txt", { type: "text/plain" });
    await expect(readImageAsDataUrl(file)).rejects.toThrow("Выберите изображение");
    expect(read).not.toHaveBeenCalled();
  });

  it.each([
    ["a reader error", "error"],
    ["an empty result", "empty"],
  ])("fails with the read text on %s", async (_name, how) => {
    class FailingReader {
      result: string | null = null;
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      readAsDataURL() {
        queueMicrotask(() => {
          if (how === "error") this.onerror?.();
          else {
            this.result = "";
            this.onload?.();
          }
        });
      }
    }
    vi.stubGlobal("FileReader", FailingReader);
    const file = new File(["x"], "a.png", { type: "image/png" });
    await expect(readImageAsDataUrl(file)).rejects.toThrow("Не удалось прочитать файл");
  });
});

describe("cropAvatar and cropBanner", () => {
  it.each([
    ["avatar 4000x4000", cropAvatar, { x: 0, y: 0, width: 4000, height: 4000 }, [256, 256]],
    ["banner 3000x1000", cropBanner, { x: 10, y: 20, width: 3000, height: 1000 }, [960, 320]],
    ["banner 1001x334", cropBanner, { x: 0, y: 0, width: 1001, height: 334 }, [960, 320]],
    ["huge avatar", cropAvatar, { x: 1000, y: 1000, width: 18000, height: 18000 }, [256, 256]],
    ["small avatar stays", cropAvatar, { x: 5, y: 5, width: 200, height: 200 }, [200, 200]],
    ["tiny area", cropAvatar, { x: 0, y: 0, width: 0.3, height: 0.2 }, [1, 1]],
    ["half pixels round up", cropAvatar, { x: 0, y: 0, width: 100.5, height: 99.5 }, [101, 100]],
  ])("%s", async (_name, crop, area, finalSize) => {
    const url = await crop("data:image/png;base64,xx", area);
    expect(url.startsWith("data:image/jpeg;base64,")).toBe(true);
    // The area, unrounded, goes straight into one canvas of the final size: no full-size cut-out.
    expect(canvases).toHaveLength(1);
    const [scaled] = canvases;
    expect([scaled.width, scaled.height]).toEqual(finalSize);
    expect(scaled.draws).toHaveLength(1);
    expect(scaled.draws[0].args.slice(1)).toEqual([area.x, area.y, area.width, area.height, 0, 0, ...finalSize]);
    expect(scaled.qualities).toEqual([0.82]);
  });

  it.each([
    ["cannot be loaded", "data:image/png;base64,broken", 0],
    ["loads but cannot be decoded", "data:image/png;base64,undecodable", 0],
  ])("fails with the decoding text when the picture %s", async (_name, src, canvasCount) => {
    await expect(cropAvatar(src, { x: 0, y: 0, width: 10, height: 10 })).rejects.toThrow(
      "Не удалось обработать изображение",
    );
    expect(canvases).toHaveLength(canvasCount);
  });

  it("fails with the decoding text, and encodes nothing, when the engine draws nothing", async () => {
    nextCanvasSetup = (canvas) => {
      canvas.drawsPixels = false;
    };
    await expect(cropAvatar("data:image/png;base64,xx", { x: 0, y: 0, width: 20000, height: 20000 })).rejects.toThrow(
      "Не удалось обработать изображение",
    );
    expect(canvases[0].qualities).toEqual([]);
  });

  it("fails when the canvas has no 2D context", async () => {
    nextCanvasSetup = (canvas) => {
      canvas.hasContext = false;
    };
    await expect(cropBanner("data:image/png;base64,xx", { x: 0, y: 0, width: 30, height: 10 })).rejects.toThrow(
      "Canvas unavailable",
    );
  });

  it("hands the banner budget to the quality loop", async () => {
    nextCanvasSetup = (canvas) => {
      canvas.lengths = [dataUrlLimit(BANNER_BUDGET) + 1, dataUrlLimit(BANNER_BUDGET)];
    };
    const url = await cropBanner("data:image/png;base64,xx", { x: 0, y: 0, width: 30, height: 10 });
    expect(url).toHaveLength(533127);
    expect(canvases[0].qualities).toEqual([0.82, 0.74]);
  });
});

describe("compressCanvas", () => {
  it("derives the text limits from the budgets", () => {
    expect(dataUrlLimit(AVATAR_BUDGET)).toBe(561184);
    expect(dataUrlLimit(BANNER_BUDGET)).toBe(533127);
    expect(dataUrlLimit(10 * 1024 * 1024)).toBe(600000);
  });

  const limit = 561184;
  it.each([
    ["fits at once", [limit], [0.82]],
    ["fits at the fourth", [limit + 500, limit + 200, limit + 1, limit], [0.82, 0.74, 0.66, 0.58]],
    ["fits at the last", [...Array(6).fill(limit + 1), 1000], [0.82, 0.74, 0.66, 0.58, 0.5, 0.42, 0.34]],
  ])("%s", (_name, lengths, qualities) => {
    const canvas = new RecordingCanvas();
    canvas.lengths = lengths;
    const url = compressCanvas(canvas as unknown as HTMLCanvasElement, AVATAR_BUDGET);
    expect(url.length).toBeLessThanOrEqual(limit);
    expect(canvas.qualities).toEqual(qualities);
  });

  it("gives up after seven encodings", () => {
    const canvas = new RecordingCanvas();
    canvas.lengths = [limit + 1];
    expect(() => compressCanvas(canvas as unknown as HTMLCanvasElement, AVATAR_BUDGET)).toThrow(
      "Изображение слишком большое после сжатия",
    );
    expect(canvas.qualities).toEqual([0.82, 0.74, 0.66, 0.58, 0.5, 0.42, 0.34]);
  });
});
