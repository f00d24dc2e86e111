// Pictures that another user can put where every viewer's window shows them (a server icon, an avatar, a
// banner link), each made to cost the viewer's web process gigabytes: an SVG that draws a huge picture
// inside a small declared size, an address that answers the check with a small picture and the display
// with a huge one, and a small header followed by an endless body. The window test and the memory
// benchmark serve them from one loopback server.

import { encodeBlankPng, encodePng } from "../backend/png.mjs";
import { serveOnLoopback } from "./harness.mjs";

const HUGE_SIDE = 20_000;
// What the endless answers send after their header unless the reader stops first.
const ENDLESS_BYTES = 1024 ** 3;

const huge = encodeBlankPng(HUGE_SIDE, HUGE_SIDE);
const small = encodePng(1, 1, () => [14, 165, 233]);

const nestedSvg = (href) =>
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28">' +
      `<image href="${href}" width="28" height="28"/></svg>`,
  );

// A whole 100 x 100 PNG: what the endless answers start with, before their endless tail.
const endlessHead = () => encodePng(100, 100, () => [0, 0, 0]);

/** A loopback server of the pictures above; `cors` on an address sends `Access-Control-Allow-Origin: *`. */
export async function startPictureAttacks() {
  const served = new Map();
  const { base, stop } = await serveOnLoopback((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const [, kind, cors] = /^\/([a-z-]+?)(-cors)?\.(?:png|svg)$/.exec(path) ?? [];
    const count = (served.get(path) ?? 0) + 1;
    served.set(path, count);
    const headers = { "cache-control": "no-store", ...(cors ? { "access-control-allow-origin": "*" } : {}) };
    const send = (type, body) => res.writeHead(200, { ...headers, "content-type": type }).end(body);
    if (kind === "huge") return send("image/png", huge);
    if (kind === "nested") return send("image/svg+xml", nestedSvg(`${base}/huge${cors ?? ""}.png`));
    // The first request gets a picture that passes any check; every later one the huge picture.
    if (kind === "swap") return send("image/png", count === 1 ? small : huge);
    if (kind === "endless") {
      res.writeHead(200, { ...headers, "content-type": "image/png" });
      res.write(endlessHead());
      const block = Buffer.alloc(1024 * 1024);
      let sent = 0;
      const pump = () => {
        while (sent < ENDLESS_BYTES && !res.destroyed) {
          sent += block.length;
          if (!res.write(block)) return void res.once("drain", pump);
        }
        res.end();
      };
      return pump();
    }
    res.writeHead(404, headers).end();
  });
  return {
    base,
    /** How many requests reached the path. */
    served: (path) => served.get(path) ?? 0,
    stop,
  };
}

/** The attacks as [name, picture address]: server names told apart by their first letters. */
export function pictureAttacks(base) {
  const nestedData = `data:image/png;base64,${huge.toString("base64")}`;
  return [
    ["Вложенные данные", `data:image/svg+xml;base64,${nestedSvg(nestedData).toString("base64")}`],
    ["Гнездо со ссылкой", `${base}/nested-cors.svg`],
    ["Дупло без заголовка", `${base}/nested.svg`],
    ["Ёж подмены", `${base}/swap-cors.png`],
    ["Жук подмены", `${base}/swap.png`],
    ["Звено без конца", `${base}/endless-cors.png`],
    ["Иней без конца", `${base}/endless.png`],
  ];
}

/** The PNG of 20000 x 20000 pixels (some 50 KB) that the attacks draw. */
export const HUGE_PNG = huge;
