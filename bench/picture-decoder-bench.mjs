// What pictures from others cost the window, case by case, each in a fresh program: the web process's peak
// resident memory and the CPU time it spends in the ten seconds after the icons show, the slowest page
// script answer meanwhile; then how long an unrelated command waits while the host reads two 8 MB pictures.
// Run it on a build of this code and on one of an older one to compare them:
//
//   unshare -n bash -c 'ip link set lo up && node bench/picture-decoder-bench.mjs'
//   unshare -n bash -c 'ip link set lo up && TARVO_BUILD_DIR=/path/to/other/build node bench/picture-decoder-bench.mjs'
//
// Pictures are served with CORS, so an older page that reads them itself does; the command case asks the host
// with whichever picture command the build has (picture_copy, or fetch_picture before it).
//
// With "photos" it compares instead, side by side in one run, how rails of 30, 100 and 300 photo icons fill:
// plain Chromium showing the same photos as 28 px <img>, this build, and each older build given by path:
//
//   unshare -n bash -c 'ip link set lo up && node bench/picture-decoder-bench.mjs photos --older /path/to/build'
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

import { signIn } from "../tests/e2e/app-session.mjs";
import {
  freePort,
  freshHome,
  launchApp,
  programPath,
  serveOnLoopback,
  sleep,
  startDisplay,
  waitFor,
} from "../tests/e2e/harness.mjs";
import { gifWithHugeFrames, plainGif, webpWithHugeFirstFrame } from "../tests/e2e/picture-writers.mjs";
import { hostPid, webProcesses } from "../tests/e2e/processes.mjs";
import { makeServers, RAIL } from "../tests/e2e/rail-scripts.mjs";
import { encodeAnimatedPng, encodePng } from "../tests/backend/png.mjs";
import { seededUser, startTestBackend, WINDOW_ORIGIN } from "../tests/web-e2e/harness.mjs";
import { startChromium, stopTree, withChromiumPage } from "./side-by-side/programs.mjs";

const WATCH_SECONDS = 10;
const COMMAND_RUNS = 5;
const TICKS_PER_SECOND = 100;

const vmHwmKb = (pid) => Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
function cpuSeconds(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND; // utime and stime
}

// Serves the pictures by path, with CORS, so the page could read them itself were it not the window.
const startPictures = (pictures) =>
  serveOnLoopback((req, res) => {
    const picture = pictures.get(new URL(req.url, "http://x").pathname);
    const headers = { "access-control-allow-origin": "*", "cache-control": "no-store" };
    if (!picture) return res.writeHead(404, headers).end();
    res.writeHead(200, { ...headers, "content-type": picture.type }).end(picture.body);
  });

async function withWindow(pictures, run) {
  const backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
  const served = await startPictures(pictures);
  const display = await startDisplay();
  const app = await launchApp(display);
  try {
    return await run(app, served.base);
  } finally {
    await app.stop();
    await display.stop();
    await served.stop();
    await backend.stop();
  }
}

async function railCase(label, icons) {
  const pictures = new Map(icons.map(([, path, body, type]) => [path, { body, type }]));
  return withWindow(pictures, async (app, base) => {
    await makeServers(icons.map(([name, path]) => [name, `${base}${path}`]));
    const [web] = webProcesses(hostPid(app));
    writeFileSync(`/proc/${web}/clear_refs`, "5");
    await signIn(app, seededUser("alice"));
    const names = icons.map(([name]) => name);
    const shownAt = Date.now();
    const shown = await waitFor(
      async () => {
        const rail = await app.session.executeSync(RAIL);
        return names.every((name) => rail[name]?.src) ? "pictures" : null;
      },
      { what: "the icons", timeoutMs: 30_000, intervalMs: 200 },
    ).catch(() => "letters after 30 s");
    const settled = Date.now() - shownAt;
    const cpuBefore = cpuSeconds(web);
    let slowest = 0;
    const ends = Date.now() + WATCH_SECONDS * 1000;
    while (Date.now() < ends) {
      const asked = Date.now();
      await app.session.executeSync("return document.title;");
      slowest = Math.max(slowest, Date.now() - asked);
      await sleep(200);
    }
    const cpu = cpuSeconds(web) - cpuBefore;
    return {
      case: label,
      shown: `${shown} (${(settled / 1000).toFixed(1)} s)`,
      "web peak": `${Math.round(vmHwmKb(web) / 1024)} MB`,
      [`web CPU over ${WATCH_SECONDS} s`]: `${cpu.toFixed(2)} s (${Math.round((cpu / WATCH_SECONDS) * 100)} % of a core)`,
      "slowest page answer": `${slowest} ms`,
    };
  });
}

// The longest wait of an unrelated command (`updater_configured`, answered inside its call) while the host
// reads, and makes its answer of, two pictures of nearly 8 MB each.
const COMMAND_WAIT = `
const [command, urls, done] = arguments;
const bridge = window.__TARVO__;
let reading = true;
let longest = 0;
const reads = Promise.allSettled(urls.map((url) => bridge.invoke(command, { url, width: 96, height: 96 })))
  .then((all) => { reading = false; return all.map((r) => r.status + ' ' + JSON.stringify(r.value ?? r.reason).slice(0, 60)); });
(async () => {
  while (reading) {
    const asked = performance.now();
    await bridge.invoke('updater_configured', {});
    longest = Math.max(longest, performance.now() - asked);
  }
  done({ longest: Math.round(longest), reads: await reads });
})();`;

async function commandCase() {
  const noise = encodePng(1600, 1740, () => [...randomBytes(3)]);
  const pictures = new Map([
    ["/a.png", { body: noise, type: "image/png" }],
    ["/b.png", { body: Buffer.concat([noise.subarray(0, noise.length - 12), noise.subarray(-12)]), type: "image/png" }],
  ]);
  return withWindow(pictures, async (app, base) => {
    const probe = await app.invoke("picture_copy", { url: "data:,", width: 1, height: 1 });
    const command = probe.ok === false && /not found/.test(String(probe.error)) ? "fetch_picture" : "picture_copy";
    const waits = [];
    let reads;
    for (let run = 0; run < COMMAND_RUNS; run++) {
      const urls = [`${base}/a.png?${run}`, `${base}/b.png?${run}`];
      const measured = await app.session.executeAsync(COMMAND_WAIT, [command, urls], 120_000);
      waits.push(measured.longest);
      reads = measured.reads;
    }
    waits.sort((a, b) => a - b);
    return {
      case: `an unrelated command during two ${(noise.length / 1e6).toFixed(1)} MB reads (${command})`,
      "longest wait, median of runs": `${waits[Math.floor(waits.length / 2)]} ms`,
      "longest wait, worst run": `${waits[waits.length - 1]} ms`,
      "the reads": reads.join("; "),
    };
  });
}

// ---- photo icons, side by side ------------------------------------------------------------------------

const PHOTO_RAILS = [30, 100, 300];
const PHOTO_SIDE = 640;
const DISTINCT_PHOTOS = 10;
const ICON_BOX = 28;
const POLL_MS = 50;

// Photos as a camera's, each different: ImageMagick's plasma fractal at JPEG quality 85.
function makePhotos() {
  return Array.from({ length: DISTINCT_PHOTOS }, (_, i) =>
    execFileSync("convert", [
      "-size",
      `${PHOTO_SIDE}x${PHOTO_SIDE}`,
      "-seed",
      String(i + 1),
      "plasma:fractal",
      "-quality",
      "85",
      "jpg:-",
    ]),
  );
}

function procStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    const comm = text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));
    // utime, stime, and cutime, cstime: what its children that have ended spent.
    const ticks = Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    return { ppid: Number(fields[1]), comm, cpu: ticks / TICKS_PER_SECOND };
  } catch {
    return undefined;
  }
}

// Every process below `root` (and the root), with what it has spent: ended ones are in their parents' sums.
function tree(root) {
  const table = new Map();
  for (const e of readdirSync("/proc")) if (/^\d+$/.test(e)) table.set(Number(e), procStat(Number(e)));
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    const stat = table.get(pid);
    if (!stat) continue;
    out.push({ pid, ...stat });
    for (const [child, s] of table) if (s?.ppid === pid) todo.push(child);
  }
  return out;
}
const treeCpu = (root) => tree(root).reduce((sum, p) => sum + p.cpu, 0);

// PSS in kB of the host's picture decoders and their children.
function decoderPssKb(host) {
  let sum = 0;
  for (const p of tree(host))
    if (p.comm.startsWith("tarvo-picture-d")) {
      try {
        sum += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p.pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
      } catch {
        /* gone */
      }
    }
  return sum;
}

function photoServer(photos, count) {
  let asked = 0;
  let first = 0;
  const page = `<!doctype html><meta charset="utf-8"><body style="display:flex;flex-wrap:wrap;gap:4px;margin:0">${Array.from(
    { length: count },
    (_, i) =>
      `<img src="/photo-${i}.jpg" width="${ICON_BOX}" height="${ICON_BOX}" style="object-fit:cover;border-radius:50%">`,
  ).join("")}</body>`;
  return serveOnLoopback((req, res) => {
    const url = new URL(req.url, "http://x").pathname;
    const headers = { "access-control-allow-origin": "*", "cache-control": "no-store" };
    if (url === "/icons.html") return res.writeHead(200, { ...headers, "content-type": "text/html" }).end(page);
    if (url === "/blank.html")
      return res.writeHead(200, { ...headers, "content-type": "text/html" }).end("<!doctype html>");
    const match = /^\/photo-(\d+)\.jpg$/.exec(url);
    if (!match || Number(match[1]) >= count) return res.writeHead(404, headers).end();
    asked += 1;
    first ||= Date.now();
    res.writeHead(200, { ...headers, "content-type": "image/jpeg" }).end(photos[Number(match[1]) % photos.length]);
  }).then((served) => ({ ...served, asked: () => asked, first: () => first }));
}

// The rail of `count` photo icons in a window of the program at `binary`: from the first photo asked to the
// last shown, the CPU its processes spent from signing in to then, the photos asked, the decoders' peak PSS.
async function windowRail(binary, photos, count) {
  const backend = await startTestBackend({ allowedOrigins: [WINDOW_ORIGIN] });
  const served = await photoServer(photos, count);
  const display = await startDisplay();
  const app = await launchApp(display, { binary });
  try {
    const names = Array.from({ length: count }, (_, i) => `Фото ${String(i + 1).padStart(3, "0")}`);
    await makeServers(names.map((name, i) => [name, `${served.base}/photo-${i}.jpg`]));
    const host = hostPid(app, path.basename(binary).slice(0, 15));
    let decoderPeak = 0;
    const sampling = setInterval(() => (decoderPeak = Math.max(decoderPeak, decoderPssKb(host))), 100);
    const cpuBefore = treeCpu(host);
    await signIn(app, seededUser("alice"));
    const filled = await waitFor(
      async () => {
        const rail = await app.session.executeSync(RAIL);
        return names.every((name) => rail[name]?.src) ? Date.now() : null;
      },
      { what: `${count} icons`, timeoutMs: 300_000, intervalMs: POLL_MS },
    ).catch(() => null);
    clearInterval(sampling);
    return {
      fill: filled ? (filled - served.first()) / 1000 : null,
      cpu: treeCpu(host) - cpuBefore,
      asked: served.asked(),
      decoderMb: decoderPeak / 1024,
    };
  } finally {
    await app.stop();
    await display.stop();
    await served.stop();
    await backend.stop();
  }
}

// The same photos as plain <img> in Chromium on the same kind of display, its whole process tree counted.
async function chromiumRail(photos, count) {
  const served = await photoServer(photos, count);
  const display = await startDisplay();
  const home = freshHome("tarvo-photo-bench-");
  const port = await freePort();
  // Started on a blank page, so that its own start is not counted.
  const chromium = startChromium(display, home, port, `${served.base}/blank.html`);
  try {
    return await withChromiumPage(port, `${served.base}/blank.html`, async (page) => {
      const cpuBefore = treeCpu(chromium.pid);
      await page.goto(`${served.base}/icons.html`);
      const filled = await waitFor(
        async () =>
          (await page.evaluate(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0)))
            ? Date.now()
            : null,
        { what: `${count} images`, timeoutMs: 300_000, intervalMs: POLL_MS },
      );
      return {
        fill: (filled - served.first()) / 1000,
        cpu: treeCpu(chromium.pid) - cpuBefore,
        asked: served.asked(),
        decoderMb: null,
      };
    });
  } finally {
    await stopTree(chromium);
    await display.stop();
    await served.stop();
    rmSync(home.root, { recursive: true, force: true });
  }
}

async function photoRails() {
  const older = [];
  for (let i = process.argv.indexOf("--older"); i > 0; i = process.argv.indexOf("--older", i + 1))
    older.push(process.argv[i + 1]);
  const photos = makePhotos();
  const columns = [
    ["Chromium", (count) => chromiumRail(photos, count)],
    ["this build", (count) => windowRail(programPath(), photos, count)],
    ...older.map((dir) => [dir, (count) => windowRail(path.join(dir, "src", "tarvo-automation"), photos, count)]),
  ];
  console.log(
    `photo icons: ${DISTINCT_PHOTOS} distinct ${PHOTO_SIDE} x ${PHOTO_SIDE} JPEGs of ` +
      `${Math.round(photos.reduce((s, p) => s + p.length, 0) / photos.length / 1024)} kB, shown at ${ICON_BOX} px`,
  );
  for (const count of PHOTO_RAILS) {
    const rows = [];
    for (const [label, run] of columns) {
      const r = await run(count);
      rows.push(
        `  ${label.padEnd(28)} fill ${r.fill === null ? "not within 300 s" : `${r.fill.toFixed(2)} s`}` +
          `, CPU ${r.cpu.toFixed(2)} s (${((r.cpu / count) * 1000).toFixed(0)} ms an icon)` +
          `, photos asked ${r.asked}` +
          (r.decoderMb === null ? "" : `, decoders' peak PSS ${r.decoderMb.toFixed(0)} MB`),
      );
    }
    console.log(`${count} icons:\n${rows.join("\n")}`);
  }
}

if (process.argv[2] === "photos") {
  await photoRails();
  process.exit(0);
}

const cases = [
  () =>
    railCase(
      "six GIFs whose 8 frames are 4096 x 4096 on a 48 x 48 screen",
      Array.from({ length: 6 }, (_, i) => [`Огромный кадр ${i}`, `/huge-${i}.gif`, gifWithHugeFrames(8), "image/gif"]),
    ),
  () =>
    railCase(
      "six plain 48 x 48 GIFs of 8 frames",
      Array.from({ length: 6 }, (_, i) => [`Простой ${i}`, `/plain-${i}.gif`, plainGif(8), "image/gif"]),
    ),
  () =>
    railCase("the animated WebP whose first frame is 16383 x 16383 on a 100 x 100 canvas", [
      ["Вебп", "/huge-frame.webp", webpWithHugeFirstFrame(), "image/webp"],
    ]),
  async () =>
    railCase("the animated PNG of 4096 x 4096 and 400 frames", [
      ["Анимация", "/animated.png", await encodeAnimatedPng(4096, 4096, 400), "image/png"],
    ]),
  commandCase,
];
for (const run of cases) {
  const figures = await run();
  console.log(
    Object.entries(figures)
      .map(([key, value]) => `${key}: ${value}`)
      .join("\n  "),
  );
}
process.exit(0);
