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
import { randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";

import { signIn } from "../tests/e2e/app-session.mjs";
import { launchApp, serveOnLoopback, sleep, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { gifWithHugeFrames, plainGif, webpWithHugeFirstFrame } from "../tests/e2e/picture-writers.mjs";
import { hostPid, webProcesses } from "../tests/e2e/processes.mjs";
import { makeServers, RAIL } from "../tests/e2e/rail-scripts.mjs";
import { encodeAnimatedPng, encodePng } from "../tests/backend/png.mjs";
import { seededUser, startTestBackend, WINDOW_ORIGIN } from "../tests/web-e2e/harness.mjs";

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
