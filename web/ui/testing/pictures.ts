// Pictures for tests of the size check: real file headers of any dimensions, served by a fetch stub or
// by an off-screen image stand-in, without a picture ever being drawn.
import { vi } from "vitest";
import { forgetPictureVerdicts } from "../pictureCheck";

/** The start of a PNG file: its signature and header chunk (all the size check reads). */
export function pngHeader(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  return bytes;
}

export function pictureDataUrl(bytes: Uint8Array, type = "image/png"): string {
  return `data:${type};base64,${btoa(String.fromCharCode(...bytes))}`;
}

/** A fetch that answers the given addresses with their bytes and fails every other, as a CORS refusal does. */
export function servePictures(pictures: Record<string, Uint8Array>) {
  const fetched: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input);
      fetched.push(url);
      const bytes = pictures[url];
      if (bytes === undefined) throw new TypeError("Load failed");
      return new Response(bytes.slice(), { status: 200, headers: { "content-type": "image/png" } });
    }),
  );
  return { fetched };
}

/**
 * An Image stand-in for the off-screen reading: an address listed loads with those dimensions, another
 * fails to load.
 */
export function serveOffscreenImages(sizes: Record<string, [number, number]>) {
  const loaded: string[] = [];
  class OffscreenImage {
    naturalWidth = 0;
    naturalHeight = 0;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    set src(url: string) {
      loaded.push(url);
      queueMicrotask(() => {
        const size = sizes[url];
        if (size === undefined) return this.onerror?.();
        [this.naturalWidth, this.naturalHeight] = size;
        this.onload?.();
      });
    }
  }
  vi.stubGlobal("Image", OffscreenImage);
  return { loaded };
}

/** Answers remembered from an earlier test would hide what this one serves. */
export function forgetPictures(): void {
  forgetPictureVerdicts();
}
