// Pictures for tests of the picture checks: real file headers of any dimensions, served by a fetch stub,
// and object URLs that jsdom does not have, without a picture ever being drawn.
import { expect, vi } from "vitest";
import { forgetPictureCopies } from "../copyStore";
import { forgetDrawings } from "./drawingStandIn";
import { pngHeader } from "./pngHeader";

export { pngHeader };
export { drawings, failToDecode, holdDrawings, holdImageDecodes, installDrawingStandIn } from "./drawingStandIn";

/** A whole PNG file of any dimensions, without picture data: what the checks read, never decoded. */
export function wholePng(width: number, height: number): Uint8Array<ArrayBuffer> {
  const end = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
  return Uint8Array.from([...pngHeader(width, height), ...end]);
}

export function pictureDataUrl(bytes: Uint8Array, type = "image/png"): string {
  return `data:${type};base64,${btoa(String.fromCharCode(...bytes))}`;
}

/**
 * A fetch that answers the given addresses with their bytes (or a bare status) and fails every other, as a
 * CORS refusal does.
 */
export function servePictures(pictures: Record<string, Uint8Array | number>) {
  const fetched: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input);
      fetched.push(url);
      expect(init?.credentials).toBe("omit");
      const answer = pictures[url];
      if (answer === undefined) throw new TypeError("Load failed");
      if (typeof answer === "number") return new Response(null, { status: answer });
      return new Response(answer.slice(), { status: 200, headers: { "content-type": "image/png" } });
    }),
  );
  return { fetched };
}

// Made by the test set-up, which stands in for the object URLs jsdom lacks.
// Looked up when used: the set-up imports these helpers before it makes the map.
const objectUrls = (): Map<string, Blob> => (globalThis as unknown as { __objectUrls: Map<string, Blob> }).__objectUrls;

/** The object URLs made and not yet revoked, with their blobs. */
export function liveObjectUrls(): ReadonlyMap<string, Blob> {
  return objectUrls();
}

/** The bytes behind an object URL that is still live, or null. */
export async function objectUrlBytes(url: string | null): Promise<number[] | null> {
  const blob = url === null ? undefined : objectUrls().get(url);
  return blob === undefined ? null : Array.from(new Uint8Array(await blob.arrayBuffer()));
}

/** Answers remembered from an earlier test would hide what this one serves. */
export function forgetPictures(): void {
  forgetPictureCopies();
  forgetDrawings();
}
