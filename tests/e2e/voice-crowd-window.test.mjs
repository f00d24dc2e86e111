// A crowded voice room in the real window, against the media fake: tones joining one after another are
// all heard, a room whose people come and go keeps hearing newcomers long past the sections it first
// added, and a sender past the room's bound is marked on its tile. The test build hears at most 80
// others at once (the shipped program 128) and says on stderr each tone's pitch it hears; each tone
// here has a pitch of its own, so the log tells whose sound arrived.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

const ROOM = "channel-3";
const BOUND = 80; // the test build's receiving sections
const UNHEARD = "not heard: too many voices at once";

// Tone n: its own pitch, 40 Hz from the next, so the host's pitch report (to 10 Hz, within a few hertz on a
// busy machine) names it.
const SPACING = 40;
const frequencyOf = (n) => 200 + SPACING * n;
const toneHeardAt = (hz) => {
  const n = Math.round((hz - 200) / SPACING);
  return n >= 0 && Math.abs(hz - frequencyOf(n)) <= 15 ? n : null;
};
const tones = (from, count) =>
  Array.from({ length: count }, (_, i) => ({
    identity: `tone-${from + i}`,
    name: `Tone ${from + i}`,
    frequency: frequencyOf(from + i),
  }));

describe("a crowded voice room in the window", { timeout: 600_000 }, () => {
  let backend;
  let app;
  let fake;
  appForSuite({ backend: true }, (started) => ({ backend, app } = started));
  before(async () => {
    fake = await startMediaFake();
  });
  after(async () => {
    await fake?.stop();
  });

  const run = (script, args = []) => app.session.executeSync(script, args);
  const tiles = () =>
    run(`return [...document.querySelectorAll('.lk-room-container .tarvo-panel')].map((e) => e.textContent);`);
  const until = (probe, what, timeoutMs = 60_000) => waitFor(probe, { what, timeoutMs, intervalMs: 250 });
  // Every tone the host has said it hears, in order: read from its stderr as it comes (the harness keeps only
  // the log's tail, and eighty tracks say a lot).
  const heard = [];
  const listen = () => {
    let rest = "";
    app.driver.stderr.on("data", (chunk) => {
      const lines = (rest + chunk).split("\n");
      rest = lines.pop();
      for (const line of lines) {
        const pitch = /voice: remote track \d+ plays a tone of (\d+) Hz/.exec(line);
        const n = pitch && toneHeardAt(Number(pitch[1]));
        if (n !== null) heard.push(n);
      }
    });
  };
  const heardSince = (from) => new Set(heard.slice(from).map(frequencyOf));
  const untilHeard = (people, from, what) =>
    until(() => people.every((p) => heardSince(from).has(p.frequency)), what, 120_000).catch((err) => {
      const since = heardSince(from);
      const missing = people.filter((p) => !since.has(p.frequency)).map((p) => p.identity);
      throw new Error(`${err.message}\nnot heard: ${missing.join(", ")}\nfake errors: ${fake.errors.map(String)}`);
    });

  test("70 tones joining one after another are all heard; people come and go past 64 joins and newcomers are heard; one past the bound is marked", async () => {
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    listen();
    await signIn(app, seededUser("alice"));
    await waitFor(
      () =>
        run(
          `if ([...document.querySelectorAll('p')].some((p) => p.textContent === 'Room: ${ROOM}')) return true;
           const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('Lounge'));
           if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
           else row.click();
           return false;`,
        ),
      { what: "the room screen", timeoutMs: 30_000, intervalMs: 250 },
    );
    await until(() => fake.peerStates(ROOM).alice === "connected", "the peer connection");

    // Seventy speakers join one after another, each asking the window for a section while earlier ones
    // are still being negotiated.
    const first = tones(0, 70);
    let from = heard.length;
    await fake.publishTones(ROOM, first);
    await until(async () => (await tiles()).length === 71, "71 tiles");
    await untilHeard(first, from, "all 70 tones heard");

    // Sixty leave and sixty others join: 130 joins in all, past the bound, so the newcomers are heard only
    // on sections those who left have freed.
    for (const person of first.slice(10)) fake.removeParticipant(ROOM, person.identity);
    await until(async () => (await tiles()).length === 11, "the sixty gone");
    const newcomers = tones(70, 60);
    from = heard.length;
    await fake.publishTones(ROOM, newcomers);
    await untilHeard(newcomers, from, "all 60 newcomers heard");
    assert.ok(!(await tiles()).some((t) => t.includes(UNHEARD)), "nobody marked while within the bound");

    // Eleven more: eighty-one send at once, one past the bound, and its tile says so.
    const more = tones(130, 11);
    await fake.publishTones(ROOM, more);
    await until(async () => (await tiles()).filter((t) => t.includes(UNHEARD)).length === 1, "one tile marked");
    const marked = (await tiles()).find((t) => t.includes(UNHEARD));
    const unheard = more.find((p) => marked === `⚪${p.name}(${UNHEARD})`);
    assert.ok(unheard, `the marked tile is one of the last eleven: ${marked}`);

    // One who is heard leaves: the marked one takes the freed section, is heard, and loses the mark.
    from = heard.length;
    fake.removeParticipant(ROOM, "tone-0");
    await untilHeard([unheard], from, "the marked one heard once a section is free");
    await until(async () => !(await tiles()).some((t) => t.includes(UNHEARD)), "the mark gone");

    // Past the bound again; this time one who is heard stays but unpublishes: its section is freed the same.
    // Its pitch is that of tone 11, who left long ago: the test build's pitch count was never seen to read tone
    // 141's own 5840 Hz, while it reads the tones up to 5800 Hz.
    const last = [{ ...tones(141, 1)[0], frequency: frequencyOf(11) }];
    await fake.publishTones(ROOM, last);
    await until(async () => (await tiles()).some((t) => t === `⚪${last[0].name}(${UNHEARD})`), "the last one marked");
    from = heard.length;
    fake.unpublishTrack(ROOM, "tone-1");
    await until(async () => !(await tiles()).some((t) => t.includes(UNHEARD)), "the mark gone again");
    await untilHeard(last, from, "the marked one heard once someone unpublished");
    assert.ok(
      (await tiles()).some((t) => /^\W*Tone 1$/u.test(t)),
      "the one who unpublished stays, unmarked",
    );
    assert.deepEqual(fake.errors.map(String), []);
  });
});
