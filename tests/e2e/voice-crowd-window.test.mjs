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
import { BOUND, ROOM, listenToPitches, markedNames, openLounge, readTiles, tones } from "./voice-room-scripts.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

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

  const tiles = () => readTiles(app);
  const until = (probe, what, timeoutMs = 60_000) => waitFor(probe, { what, timeoutMs, intervalMs: 250 });
  let pitches;
  const untilHeard = (people, from, what) =>
    until(() => people.every((p) => pitches.heardSince(from, p.frequency)), what, 120_000).catch((err) => {
      const missing = people.filter((p) => !pitches.heardSince(from, p.frequency)).map((p) => p.identity);
      throw new Error(`${err.message}\nnot heard: ${missing.join(", ")}\nfake errors: ${fake.errors.map(String)}`);
    });

  test("70 tones joining one after another are all heard; people come and go past 64 joins and newcomers are heard; one past the bound is marked", async () => {
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    pitches = listenToPitches(app);
    await signIn(app, seededUser("alice"));
    await openLounge(app);
    await until(() => fake.peerStates(ROOM).alice === "connected", "the peer connection");

    // Seventy speakers join one after another, each asking the window for a section while earlier ones
    // are still being negotiated.
    const first = tones(0, 70);
    let from = pitches.mark;
    await fake.publishTones(ROOM, first);
    await until(async () => (await tiles()).length === 71, "71 tiles");
    await untilHeard(first, from, "all 70 tones heard");

    // Sixty leave and sixty others join: 130 joins in all, past the bound, so the newcomers are heard only
    // on sections those who left have freed.
    for (const person of first.slice(10)) fake.removeParticipant(ROOM, person.identity);
    await until(async () => (await tiles()).length === 11, "the sixty gone");
    const newcomers = tones(70, 60);
    from = pitches.mark;
    await fake.publishTones(ROOM, newcomers);
    await untilHeard(newcomers, from, "all 60 newcomers heard");
    assert.deepEqual(await markedNames(app), [], "nobody marked while within the bound");

    // Eleven more: eighty-one send at once, one past the bound, and its tile says so.
    const more = tones(130, 11);
    await fake.publishTones(ROOM, more);
    await until(async () => (await markedNames(app)).length === 1, "one tile marked");
    const [marked] = await markedNames(app);
    const unheard = more.find((p) => marked === p.name);
    assert.ok(unheard, `the marked tile is one of the last eleven: ${marked}`);

    // One who is heard leaves: the marked one takes the freed section, is heard, and loses the mark.
    from = pitches.mark;
    fake.removeParticipant(ROOM, "tone-0");
    await untilHeard([unheard], from, "the marked one heard once a section is free");
    await until(async () => (await markedNames(app)).length === 0, "the mark gone");

    // Past the bound again; this time one who is heard stays but unpublishes: its section is freed the same.
    const last = tones(141, 1);
    await fake.publishTones(ROOM, last);
    await until(async () => (await markedNames(app)).join() === last[0].name, "the last one marked");
    from = pitches.mark;
    fake.unpublishTrack(ROOM, "tone-1");
    await until(async () => (await markedNames(app)).length === 0, "the mark gone again");
    await untilHeard(last, from, "the marked one heard once someone unpublished");
    assert.ok(
      (await tiles()).some((t) => t.name === "Tone 1" && !t.marked),
      "the one who unpublished stays, unmarked",
    );
    assert.deepEqual(fake.errors.map(String), []);
  });
});
