// A voice channel in the real window. The webview has no real-time media, so the host joins the room
// (the test build sends a tone, and plays into nothing that reports what it hears) and the page shows
// what the host reports, with the same markup, texts and stored choices as in a browser. Against the
// media fake in tests/media-fake.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { TrackSource } from "@livekit/protocol";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

const ENTER = "\uE007";
const ROOM = "channel-3";
const FIRST_CHOICES = '{"videoEnabled":true,"audioEnabled":true,"videoDeviceId":"default","audioDeviceId":"default"}';

// Errors that reach the window uncaught, from now on.
const ERROR_HOOK = `
  window.__uncaught = [];
  window.addEventListener('error', (e) => window.__uncaught.push('error: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => window.__uncaught.push('rejection: ' + String(e.reason && e.reason.message || e.reason)));`;

describe("a voice channel in the window", { timeout: 300_000 }, () => {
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
  const text = (css) => run(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
  const tiles = () => text(".lk-room-container .tarvo-panel");
  const until = (probe, what, timeoutMs = 30_000) => waitFor(probe, { what, timeoutMs, intervalMs: 100 });
  const barButton = (label) =>
    run(
      `const b = [...document.querySelectorAll('.lk-control-bar button')].find((x) => x.textContent === arguments[0]);
       return b ? { disabled: b.disabled, pressed: b.getAttribute('aria-pressed') } : null;`,
      [label],
    );
  const clickBarButton = (label) =>
    run(
      `[...document.querySelectorAll('.lk-control-bar button')].find((x) => x.textContent === arguments[0]).click();`,
      [label],
    );
  const storedChoices = () => run(`return localStorage.getItem('lk-user-choices');`);
  // Chooses the server and then the channel until `done` holds: the start page is applied once the local
  // database has opened, and it clears a server chosen before that.
  const choose = (channel, done, what) =>
    waitFor(
      () =>
        run(
          `if (${done}) return true;
           const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith(arguments[0]));
           if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
           else row.click();
           return false;`,
          [channel],
        ),
      { what, timeoutMs: 30_000, intervalMs: 250 },
    );
  const roomShown = `[...document.querySelectorAll('p')].some((p) => p.textContent === 'Room: ${ROOM}')`;
  const generalShown = `document.querySelectorAll('article p').length >= 50`;

  test("joins the room: the tone reaches the media server, others show and light, the microphone mutes, Leave leaves", async () => {
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    await signIn(app, seededUser("alice"));
    await waitFor(
      () => app.session.findElement('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]').catch(() => null),
      { what: "the server rail", timeoutMs: 20_000 },
    );
    await run(ERROR_HOOK);

    await choose("Lounge", roomShown, "the room screen");
    assert.deepEqual(await text("section.tarvo-panel h2"), ["🎤 Lounge"]);
    await until(async () => (await barButton("Microphone"))?.pressed === "true", "the microphone live").catch((err) => {
      throw new Error(
        `${err.message}\nfake: ${JSON.stringify({ joins: fake.joins, errors: fake.errors.map(String), peers: fake.peerStates(ROOM) })}\n${app.driver.log().slice(-4000)}`,
      );
    });
    assert.deepEqual(
      fake.joins.map((j) => [j.identity, j.room]),
      [["alice", ROOM]],
    );
    await until(() => fake.peerStates(ROOM).alice === "connected", "the peer connection");
    await until(
      () => fake.tracksOf(ROOM, "alice").some((t) => t.source === TrackSource.MICROPHONE && !t.muted),
      "the microphone track",
    );
    // The test build's tone, Opus over RTP, arrives at the media server.
    await until(() => fake.packetsFrom(ROOM, "alice") > 20, "the microphone's packets");
    await until(async () => (await tiles()).join() === "⚪Алиса", "the user's own named tile");
    assert.equal(await storedChoices(), FIRST_CHOICES);

    fake.addParticipant(ROOM, { identity: "bob", name: "" });
    await until(async () => (await tiles()).join() === "⚪Алиса,⚪bob", "bob's tile");
    fake.setSpeakers(ROOM, ["bob"]);
    await until(async () => (await tiles()).join() === "⚪Алиса,🟢bob", "bob speaking");
    fake.setSpeakers(ROOM, []);
    await until(async () => (await tiles()).join() === "⚪Алиса,⚪bob", "bob silent again");

    // Carol's microphone (a tone) is forwarded to the window on a section the host adds when the server
    // asks; the test build's output says once the decoded sound has reached it.
    await fake.publishTone(ROOM, { identity: "carol", name: "Carol" });
    await until(async () => (await tiles()).join() === "⚪Алиса,⚪bob,⚪Carol", "carol's tile");
    await until(
      () => app.driver.log().includes("voice: a remote track plays"),
      "carol's tone playing in the window",
    ).catch((err) => {
      throw new Error(`${err.message}\nfake errors: ${fake.errors.map(String)}\n${app.driver.log().slice(-6000)}`);
    });

    // The device menu lists the inputs; a pick moves the microphone and is stored.
    await run(`document.querySelector('.lk-button-menu').click();`);
    await until(
      async () => (await text(".lk-device-menu li button")).join() === "Test tone 440 Hz,Test tone 880 Hz",
      "the inputs in the device menu",
    );
    await run(
      `[...document.querySelectorAll('.lk-device-menu li button')].find((b) => b.textContent === 'Test tone 880 Hz').click();`,
    );
    await until(async () => JSON.parse(await storedChoices()).audioDeviceId === "tone-880", "the picked input stored");
    await until(
      () => run(`return document.querySelector('.lk-device-menu').style.visibility === 'hidden';`),
      "the menu closed",
    );
    const packetsAfterPick = fake.packetsFrom(ROOM, "alice");
    await until(() => fake.packetsFrom(ROOM, "alice") > packetsAfterPick + 20, "packets from the picked input");

    // Switching the microphone off by hand is stored, and the media server hears of it.
    await clickBarButton("Microphone");
    await until(async () => JSON.parse(await storedChoices()).audioEnabled === false, "audioEnabled false stored");
    await until(() => fake.tracksOf(ROOM, "alice").every((t) => t.muted), "the track muted at the server");
    await until(async () => (await barButton("Microphone"))?.pressed === "false", "the toggle showing it off");

    await clickBarButton("Leave");
    await until(() => fake.leaves.length === 1, "the leave request");
    await until(async () => (await barButton("Leave"))?.disabled === true, "Leave disabled after leaving");
    assert.deepEqual(await text("section.tarvo-panel h2"), ["🎤 Lounge"]);
    assert.deepEqual(await tiles(), ["⚪Алиса"]);
    // The room screen keeps the microphone toggle, showing the microphone off.
    assert.deepEqual(await barButton("Microphone"), { disabled: false, pressed: "false" });
    await until(() => fake.participants(ROOM).every((identity) => identity !== "alice"), "alice gone from the room");
    assert.deepEqual(fake.errors.map(String), []);
    assert.deepEqual(await run("return window.__uncaught;"), []);
    // The signalling address carries the token: neither the host nor the page writes it anywhere.
    assert.equal(app.driver.log().includes("access_token"), false);
  });

  for (const [what, media] of [
    ["a media server that refuses the token", () => ({ url: fake.url, key: fake.key, secret: "not-the-media-key" })],
    ["a closed port", () => ({ url: "ws://127.0.0.1:9", key: fake.key, secret: fake.secret })],
  ]) {
    test(`against ${what} the room stays with the user's empty tile, and the text channel still works`, async () => {
      backend.setMedia(media());
      const joinsBefore = fake.joins.length;
      // Another channel first, so coming back asks for a fresh token.
      await choose("general", generalShown, "the general channel");
      await choose("Lounge", roomShown, "the room screen");
      await until(
        async () => (await barButton("Leave"))?.disabled === true,
        "a disabled Leave button once the join failed",
      );
      assert.deepEqual(await tiles(), ["⚪"]);
      assert.equal(await barButton("Microphone"), null);
      assert.equal(fake.joins.length, joinsBefore);

      await choose("general", generalShown, "the general channel again");
      const message = `after ${what}`;
      const input = await app.session.findElement('input[placeholder="Message…"]');
      await input.sendKeys(`${message}${ENTER}`);
      await until(async () => (await text("article p")).at(-1) === message, "the sent message");
      assert.ok(
        backend
          .log()
          .requests.some((r) => r.method === "POST" && r.path === "/api/messages" && r.body.body === message),
      );
      assert.deepEqual(await run("return window.__uncaught;"), []);
    });
  }

  // The test build bounds a join and its media at 8 s each (the shipped program at 15 s); the limits
  // here leave room for a busy machine.
  for (const [what, behaviour, tilesLeft, microphoneLeft, check] of [
    [
      "a media server that accepts the socket and says nothing",
      "silent",
      ["⚪"],
      // Never joined: there was no microphone to show.
      null,
      async () => {
        assert.equal(fake.silent.accepted, 1);
        await until(() => fake.silent.closedByClient === 1, "the host closing the silent socket");
      },
    ],
    [
      "a media server that joins the room and never connects its media",
      "no-media",
      ["⚪Алиса"],
      // Joined, then lost as a connection is: the room screen keeps the toggle, showing the microphone off.
      { disabled: false, pressed: "false" },
      async () => {
        await until(() => fake.leaves.some((l) => l.identity === "alice"), "the host leaving the room");
        await until(() => !fake.participants(ROOM).includes("alice"), "alice gone from the room");
      },
    ],
  ]) {
    test(`against ${what} the attempt ends: Leave disabled, the user's own tile`, async () => {
      backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
      fake.setBehaviour(behaviour);
      const leavesBefore = fake.leaves.length;
      try {
        await choose("general", generalShown, "the general channel");
        await choose("Lounge", roomShown, "the room screen");
        // Under way first: the attempt stands and can be left...
        await until(async () => (await barButton("Leave"))?.disabled === false, "Leave enabled while under way");
        // ...until its bound has passed.
        await until(async () => (await barButton("Leave"))?.disabled === true, "Leave disabled once ended", 45_000);
        assert.deepEqual(await tiles(), tilesLeft);
        assert.deepEqual(await barButton("Microphone"), microphoneLeft);
        await check();
        if (behaviour === "silent") assert.equal(fake.leaves.length, leavesBefore);
        assert.deepEqual(await run("return window.__uncaught;"), []);
      } finally {
        fake.setBehaviour("normal");
      }
    });
  }

  test("a reload while in a room leaves it: no microphone stays live behind the new page", async () => {
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    const leavesBefore = fake.leaves.length;
    await choose("general", generalShown, "the general channel");
    await choose("Lounge", roomShown, "the room screen");
    await until(async () => (await barButton("Microphone"))?.pressed === "true", "the microphone live");
    await run("location.reload();");
    await until(() => fake.leaves.length === leavesBefore + 1, "the leave request after the reload");
    await until(() => !fake.participants(ROOM).includes("alice"), "alice gone from the room");
    await app.waitForPage();
  });
});
