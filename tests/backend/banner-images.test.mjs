import assert from "node:assert/strict";
import { inflateSync } from "node:zlib";
import { describe, it } from "node:test";
import { BANNER_IMAGE_NAMES } from "./banner-images.mjs";
import { encodeBlankPng, encodePng, encodeSolidPng, pngSize } from "./png.mjs";
import { startBackend } from "./server.mjs";

describe("banner pictures for link banners", () => {
  it("serves each picture as a PNG without a token, and nothing else under the prefix", async (t) => {
    const backend = await startBackend({ port: 0 });
    t.after(() => backend.stop());
    assert.ok(BANNER_IMAGE_NAMES.length >= 3);
    for (const name of BANNER_IMAGE_NAMES) {
      const res = await fetch(`${backend.url}/static/banners/${name}`);
      assert.equal(res.status, 200, name);
      assert.equal(res.headers.get("content-type"), "image/png");
      const bytes = Buffer.from(await res.arrayBuffer());
      assert.deepEqual(pngSize(bytes), { width: 900, height: 300 });
    }
    for (const path of [
      "/static/banners/nope.png",
      "/static/banners/aurora.jpg",
      "/static/banners/%2e%2e/server.mjs",
      "/static/banners/blank-20001x1.png",
      "/static/banners/blank-0x5.png",
      "/static/banners/blank-05x5.png",
    ]) {
      const res = await fetch(backend.url + path);
      assert.equal(res.status, 404, path);
      assert.deepEqual(await res.json(), { error: "Not found" });
    }
  });

  it("serves blank pictures of any size up to 20000 x 20000, small on the wire", async (t) => {
    const backend = await startBackend({ port: 0 });
    t.after(() => backend.stop());
    const res = await fetch(`${backend.url}/static/banners/blank-20000x20000.png`);
    assert.equal(res.status, 200);
    const bytes = Buffer.from(await res.arrayBuffer());
    assert.deepEqual(pngSize(bytes), { width: 20000, height: 20000 });
    assert.ok(bytes.length < 100_000, `${bytes.length} bytes`);
  });
});

describe("PNG writer", () => {
  it("writes a blank picture as one bit a pixel, every row empty", () => {
    const bytes = encodeBlankPng(9, 2);
    assert.deepEqual(pngSize(bytes), { width: 9, height: 2 });
    assert.deepEqual([...bytes.subarray(24, 26)], [1, 0]);
    const idat = bytes.indexOf("IDAT");
    const raw = inflateSync(bytes.subarray(idat + 4, idat + 4 + bytes.readUInt32BE(idat - 4)));
    assert.deepEqual([...raw], [0, 0, 0, 0, 0, 0]);
  });

  it("writes the pixels it is given, row by row", () => {
    const bytes = encodePng(2, 2, (x, y) => [x * 100, y * 100, 7]);
    assert.deepEqual(pngSize(bytes), { width: 2, height: 2 });
    const idat = bytes.indexOf("IDAT");
    const length = bytes.readUInt32BE(idat - 4);
    const raw = inflateSync(bytes.subarray(idat + 4, idat + 4 + length));
    assert.deepEqual([...raw], [0, 0, 0, 7, 100, 0, 7, 0, 0, 100, 7, 100, 100, 7]);
  });

  it("writes a one-colour picture row by row with the same pixels", async () => {
    const pixels = (bytes) => {
      const idat = bytes.indexOf("IDAT");
      return [...inflateSync(bytes.subarray(idat + 4, idat + 4 + bytes.readUInt32BE(idat - 4)))];
    };
    const solid = await encodeSolidPng(3, 2, [9, 8, 7]);
    assert.deepEqual(pngSize(solid), { width: 3, height: 2 });
    assert.deepEqual(pixels(solid), pixels(encodePng(3, 2, () => [9, 8, 7])));
  });
});
