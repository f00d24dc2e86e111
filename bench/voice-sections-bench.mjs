#!/usr/bin/env node
// What a receiving section carrying a track costs the host: the real window (test build: decoded tones go to a
// counting sink, no sound server) joins a room of the media fake, and tone speakers join in steps; once the host
// has said it hears every tone of a step, the host process's resident memory and threads are read. The cost of one
// section is the slope between the steps. Run by hand, in a network namespace of its own like the tests:
//
//   unshare -n bash -c 'ip link set lo up && node bench/voice-sections-bench.mjs'            # steps 0 20 40 80
//   unshare -n bash -c 'ip link set lo up && node bench/voice-sections-bench.mjs 0 40 80'
//
// The test build hears at most 80 others at once, so steps past 80 add no sections.

import { readFileSync } from "node:fs";

import { launchApp, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { startAll } from "../tests/web-e2e/harness.mjs";
import { startMediaFake } from "../tests/media-fake/server.mjs";
import { hostPid, signInWindow } from "./voice-pages.mjs";

const steps = process.argv.slice(2).map(Number);
if (steps.length === 0) steps.push(0, 20, 40, 80);
const ROOM = "channel-3";

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, "utf8");
  return {
    rssMb: Number(/^VmRSS:\s+(\d+) kB/m.exec(text)[1]) / 1024,
    threads: Number(/^Threads:\s+(\d+)/m.exec(text)[1]),
  };
}

const fake = await startMediaFake();
const env = await startAll({});
const display = await startDisplay();
const rows = [];
try {
  const app = await launchApp(display);
  try {
    await signInWindow(app);
    env.backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    const pid = hostPid(app.driver.pid);
    const run = (script) => app.session.executeSync(script, []);
    await waitFor(
      () =>
        run(`if ([...document.querySelectorAll('p')].some((p) => p.textContent === 'Room: ${ROOM}')) return true;
             const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('Lounge'));
             if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
             else row.click();
             return false;`),
      { what: "the room", timeoutMs: 60_000, intervalMs: 250 },
    );
    await waitFor(() => fake.peerStates(ROOM).alice === "connected", { what: "the media", timeoutMs: 60_000 });
    let present = 0;
    for (const step of steps) {
      const people = Array.from({ length: step - present }, (_, i) => ({
        identity: `tone-${present + i}`,
        name: `Tone ${present + i}`,
        frequency: 200 + 20 * (present + i),
      }));
      if (people.length > 0) await fake.publishTones(ROOM, people);
      present = step;
      const heard = () =>
        new Set([...app.driver.log().matchAll(/remote track (\d+) plays a tone of \d+ Hz/g)].map((m) => m[1])).size;
      await waitFor(() => heard() >= Math.min(step, 80), { what: `${step} tones heard`, timeoutMs: 180_000 });
      // Settled: the jitter buffers full, the decoders running.
      await new Promise((r) => setTimeout(r, 3000));
      rows.push({ tracks: step, ...status(pid) });
      const row = rows.at(-1);
      console.log(`${String(step).padStart(4)} tracks: RSS ${row.rssMb.toFixed(1)} MB, ${row.threads} threads`);
    }
  } finally {
    await app.stop();
  }
} finally {
  await display.stop();
  await env.stop();
  await fake.stop();
}
const [a, b] = [rows[0], rows.at(-1)];
if (b.tracks > a.tracks) {
  const n = b.tracks - a.tracks;
  console.log(
    `per receiving section with a track: ${((b.rssMb - a.rssMb) / n).toFixed(2)} MB, ${((b.threads - a.threads) / n).toFixed(2)} threads`,
  );
}
