// The voice room in the production build, in Chromium with a fake microphone: against a media address that
// refuses connections, and joined for real on the media fake in tests/media-fake/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { TrackSource } from "@livekit/protocol";
import { MEDIA_FLAGS, seededUser, signIn, startAllForSuite } from "./harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";
import { waitFor } from "../e2e/harness.mjs";

const USER_CHOICES_KEY = "lk-user-choices";
const FIRST_CHOICES = '{"videoEnabled":true,"audioEnabled":true,"videoDeviceId":"default","audioDeviceId":"default"}';

function voice(page) {
  const column = page.locator("section.tarvo-panel");
  return {
    server: (name) => page.getByRole("navigation", { name: "Серверы" }).getByRole("button", { name, exact: true }),
    channel: (name) => page.locator("aside.tarvo-panel li button", { hasText: name }),
    heading: column.locator("h2"),
    roomLine: column.getByText(/^Room: /),
    tiles: column.locator(".lk-room-container .tarvo-panel"),
    microphone: column.locator(".lk-control-bar").getByRole("button", { name: "Microphone" }),
    leave: column.locator(".lk-control-bar").getByRole("button", { name: "Leave" }),
  };
}

async function openVoice(page, user, { server = "Tarvo HQ", channel = "Lounge" } = {}) {
  await signIn(page, user);
  const ui = voice(page);
  await ui.server(server).click();
  await ui.channel(channel).click();
  return ui;
}

const until = (check, what, timeoutMs = 15000) => waitFor(check, { what, timeoutMs });
const tileTexts = (ui) => ui.tiles.allTextContents();
const storedChoices = (page) => page.evaluate((key) => localStorage.getItem(key), USER_CHOICES_KEY);

/** Console lines of the page, for the checks that nothing leaks and nothing floods. */
function recordConsole(page) {
  const lines = [];
  page.on("console", (m) => lines.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => lines.push({ type: "pageerror", text: String(e) }));
  return lines;
}

describe("voice room in the browser", () => {
  const env = startAllForSuite({ browserFlags: MEDIA_FLAGS });
  const alice = seededUser("alice");
  let fake;

  before(async () => {
    fake = await startMediaFake();
  });
  after(async () => {
    await fake?.stop();
  });

  it("without a media server the backend's bare 503 shows the unavailable screen with the set-up hint", async () => {
    const page = await env.newPage();
    const ui = await openVoice(page, alice);
    const column = page.locator("section.tarvo-panel");
    await column.getByText("HTTP 503", { exact: true }).waitFor();
    assert.equal(await ui.heading.textContent(), "Lounge");
    assert.equal(
      await column.locator("p").last().textContent(),
      "Set LIVEKIT_URL, LIVEKIT_API_KEY, and LIVEKIT_API_SECRET in .env",
    );
    assert.equal(await page.locator(".lk-room-container").count(), 0);
  });

  for (const [what, media] of [
    ["a closed port", () => ({ url: "ws://127.0.0.1:9", key: fake.key, secret: fake.secret })],
    ["a media server that refuses the token", () => ({ url: fake.url, key: fake.key, secret: "not-the-media-key" })],
    ["a media server that finds no API key in the token", () => ({ url: fake.url, secret: fake.secret })],
  ]) {
    it(`against ${what} it shows the room with the user's empty tile and stores the first device choices`, async () => {
      env.backend.setMedia(media());
      const page = await env.newPage();
      const lines = recordConsole(page);
      const ui = await openVoice(page, alice);

      await ui.roomLine.filter({ hasText: "Room: channel-3" }).waitFor();
      assert.equal(await ui.heading.textContent(), "🎤 Lounge");
      await until(async () => (await storedChoices(page)) !== null, "stored choices");
      assert.equal(await storedChoices(page), FIRST_CHOICES);
      // The join fails: the Leave button ends disabled, no microphone toggle, and the one tile is the white mark.
      await until(() => ui.leave.isDisabled(), "Leave disabled after the failed join");
      assert.deepEqual(await tileTexts(ui), ["⚪"]);
      assert.equal(await ui.microphone.count(), 0);
      assert.deepEqual(fake.joins, []);
      // The room components' theme is never switched on; the container fills the column, at least 280px high.
      const look = await page.locator(".lk-room-container").evaluate((el) => {
        const style = getComputedStyle(el);
        return {
          themed: document.querySelector("[data-lk-theme]") !== null,
          minHeight: style.minHeight,
          zIndex: style.zIndex,
        };
      });
      assert.deepEqual(look, { themed: false, minHeight: "280px", zIndex: "1" });

      const token = await page.evaluate(async () => {
        const reply = await fetch("http://127.0.0.1:3001/api/voice/rtc/token", {
          method: "POST",
          headers: {
            "Content-Type": "application/json",
            Authorization: `Bearer ${sessionStorage.getItem("tarvo_token")}`,
          },
          body: JSON.stringify({ channel_id: 3 }),
        });
        return (await reply.json()).token;
      });
      // The browser's own network errors name the address it tried; nothing the page logs may carry the token.
      const own = lines.filter((l) => !/^(WebSocket connection to|Failed to load resource)/.test(l.text));
      assert.deepEqual(
        own.filter((l) => l.text.includes(token.split(".")[2])),
        [],
      );
      assert.deepEqual(
        own.filter((l) => l.type === "pageerror"),
        [],
      );
    });
  }

  it("joins the media fake, shows who joins and who speaks, and stays out after Leave", async () => {
    env.backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    const page = await env.newPage();
    const lines = recordConsole(page);
    const ui = await openVoice(page, alice);
    const started = Date.now();

    await ui.microphone.waitFor({ timeout: 20000 }).catch((err) => {
      throw new Error(
        `${err.message}\nfake: ${JSON.stringify({ joins: fake.joins, errors: fake.errors.map(String), peers: fake.peerStates("channel-3") })}\npage: ${lines.map((l) => l.text).join("\n")}`,
      );
    });
    assert.deepEqual(
      fake.joins.map((j) => [j.identity, j.room]),
      [["alice", "channel-3"]],
    );
    // Connected for real: the peer connection stands and the microphone is published and live.
    await until(() => fake.peerStates("channel-3").alice === "connected", "the peer connection");
    await until(
      () => fake.tracksOf("channel-3", "alice").some((t) => t.source === TrackSource.MICROPHONE && !t.muted),
      "the microphone track",
    );
    await until(
      async () => (await ui.microphone.getAttribute("aria-pressed")) === "true",
      "the toggle showing the microphone on",
    );
    console.log(`# joined the media fake with the microphone live in ${Date.now() - started} ms`);
    await until(async () => (await tileTexts(ui)).join() === "⚪Алиса", "the user's own named tile");

    // The start-audio button shows when the browser holds audio back (the component then sets display: block);
    // at every width it stands inside the control bar, never floating over the room.
    const startAudioPlaces = [];
    for (const width of [1280, 560]) {
      await page.setViewportSize({ width, height: 800 });
      startAudioPlaces.push(
        await page.evaluate(() => {
          const button = document.querySelector(".lk-control-bar .lk-start-audio-button");
          if (!button) return "no start-audio button";
          button.style.display = "block";
          const inner = button.getBoundingClientRect();
          const bar = button.closest(".lk-control-bar").getBoundingClientRect();
          // In the bar's row; a narrow column may push the bar's buttons past its sides, but never off the row.
          const inside = inner.top >= bar.top && inner.bottom <= bar.bottom;
          const { position } = getComputedStyle(button);
          button.style.display = "none";
          return { position, inside };
        }),
      );
    }
    assert.deepEqual(startAudioPlaces, Array(2).fill({ position: "relative", inside: true }));
    await page.setViewportSize({ width: 1280, height: 800 });

    fake.addParticipant("channel-3", { identity: "bob", name: "" });
    await until(async () => (await tileTexts(ui)).join() === "⚪Алиса,⚪bob", "bob's tile");
    fake.setSpeakers("channel-3", ["bob"]);
    await until(async () => (await tileTexts(ui)).join() === "⚪Алиса,🟢bob", "bob speaking");
    fake.setSpeakers("channel-3", []);
    await until(async () => (await tileTexts(ui)).join() === "⚪Алиса,⚪bob", "bob silent again");

    // Carol's microphone (a tone the fake forwards) plays through a hidden audio element of the room.
    await fake.publishTone("channel-3", { identity: "carol", name: "Carol" });
    await until(async () => (await tileTexts(ui)).join() === "⚪Алиса,⚪bob,⚪Carol", "carol's tile");
    await until(
      () =>
        page.evaluate(() =>
          [...document.querySelectorAll(".lk-room-container audio")].some((audio) =>
            audio.srcObject?.getAudioTracks().some((track) => track.readyState === "live"),
          ),
        ),
      "carol's track on an audio element",
    );

    // Switching the microphone off by hand is stored, and the media server hears of it.
    await ui.microphone.click();
    await until(async () => JSON.parse(await storedChoices(page)).audioEnabled === false, "audioEnabled false stored");
    await until(() => fake.tracksOf("channel-3", "alice").every((t) => t.muted), "the track muted at the server");

    await ui.leave.click();
    await until(() => fake.leaves.length === 1, "the leave request");
    await until(() => ui.leave.isDisabled(), "Leave disabled after leaving");
    assert.equal(await ui.heading.textContent(), "🎤 Lounge");
    // The room screen keeps the microphone toggle, showing the microphone off.
    assert.equal(await ui.microphone.getAttribute("aria-pressed"), "false");
    // Choosing the same channel again changes nothing: no connection is even asked for by the time another
    // channel's history has come back from the backend.
    const upgradesAfterLeave = fake.upgrades;
    await ui.channel("Lounge").click();
    await ui.channel("general").click();
    await page.locator("article").first().waitFor();
    assert.equal(fake.upgrades, upgradesAfterLeave);
    // Another channel and back joins again.
    await ui.channel("Lounge").click();
    await until(() => fake.joins.length === 2, "the second join");
    // The stored choice is not read back: the new join starts with the microphone on.
    await until(async () => (await ui.microphone.getAttribute("aria-pressed")) === "true", "the microphone on again");
    assert.equal(JSON.parse(await storedChoices(page)).audioEnabled, false);
    assert.deepEqual(fake.errors.map(String), []);
  });
});
