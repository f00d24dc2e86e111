// Stands in for the engine's decoding and drawing of pictures, which jsdom lacks: a bitmap has the size it
// was asked to be decoded at, and a canvas encodes as a PNG header of its size, so a test reads the size a
// display is shown at from its copy. Bytes marked as undecodable decode to nothing drawn, as a sound header
// over a broken body does in the engine. Decoding can be held, to see how many are under way at once, and
// so can the engine's decoding of a copy before it is shown.
import { pngHeader } from "./pngHeader";

const undecodable = new Set<string>();
const keyOf = (bytes: Uint8Array) => Array.from(bytes).join(",");
let held: Promise<void> | null = null;
let decodesHeld: Promise<void> | null = null;

/** Decodings under way now, and the most ever under way at once. */
export const drawings = { underWay: 0, mostAtOnce: 0 };

/** The engine draws nothing of exactly these bytes until the pictures are forgotten. */
export function failToDecode(bytes: Uint8Array): void {
  undecodable.add(keyOf(bytes));
}

/** Decodings started from now on wait until the returned function is called. */
export function holdDrawings(): () => void {
  let release = () => undefined as void;
  held = new Promise<void>((resolve) => (release = resolve));
  return () => {
    held = null;
    release();
  };
}

/** The engine's decoding of copies for display (`img.decode()`) waits from now on until the function is called. */
export function holdImageDecodes(): () => void {
  let release = () => undefined as void;
  decodesHeld = new Promise<void>((resolve) => (release = resolve));
  return () => {
    decodesHeld = null;
    release();
  };
}

export function forgetDrawings(): void {
  undecodable.clear();
  held = null;
  decodesHeld = null;
  drawings.underWay = 0;
  drawings.mostAtOnce = 0;
}

interface StandInBitmap {
  width: number;
  height: number;
  drawsPixels: boolean;
  close: () => void;
}

/** Installs the stand-in on jsdom's globals; called once by the test set-up. */
export function installDrawingStandIn(): void {
  globalThis.createImageBitmap = (async (source: Blob, options?: ImageBitmapOptions) => {
    drawings.underWay++;
    drawings.mostAtOnce = Math.max(drawings.mostAtOnce, drawings.underWay);
    try {
      await held;
      const bytes = new Uint8Array(await source.arrayBuffer());
      const bitmap: StandInBitmap = {
        width: options?.resizeWidth ?? 1,
        height: options?.resizeHeight ?? 1,
        drawsPixels: !undecodable.has(keyOf(bytes)),
        close: () => undefined,
      };
      return bitmap;
    } finally {
      drawings.underWay--;
    }
  }) as unknown as typeof createImageBitmap;

  // jsdom loads no picture: a copy decodes once any held decoding is let go.
  HTMLImageElement.prototype.decode = async function () {
    await decodesHeld;
  };

  const drawn = new WeakMap<HTMLCanvasElement, boolean>();
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    return {
      drawImage: (bitmap: StandInBitmap) => drawn.set(this, bitmap.drawsPixels),
      getImageData: (_x: number, _y: number, width: number, height: number) => ({
        data: new Uint8ClampedArray(width * height * 4).fill(drawn.get(this) === true ? 255 : 0),
      }),
    };
  } as unknown as typeof HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.toBlob = function (this: HTMLCanvasElement, done: BlobCallback, type?: string) {
    const encoded = new Blob([pngHeader(this.width, this.height)], { type: type ?? "image/png" });
    queueMicrotask(() => done(encoded));
  };
}
