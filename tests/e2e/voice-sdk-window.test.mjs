// The window in a voice room with a participant of another make: the official LiveKit Node SDK (its native
// WebRTC stack, not the page's or the host's code) joins the same room on the media fake and publishes a tone,
// while the window publishes the test build's tone (440 Hz). Each side must hear the other: the window decodes
// the SDK's tone, and the SDK receives the window's audio as frames of sound at the window's pitch. The fake
// forwards each client's audio to the other as a media server does.
//
// The SDK's WebRTC leaves loopback interfaces out of its connectivity candidates, and finds no network at all
// where only the loopback interface is up. So the test runs in a network namespace of its own, with one more
// interface that carries an address of the loopback range (127.1.0.1): the SDK's media goes through it, and every
// packet stays on this machine's loopback addresses, wherever the suite runs.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  AudioFrame,
  AudioSource,
  AudioStream,
  dispose,
  LocalAudioTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
} from "@livekit/rtc-node";

import { signIn } from "./app-session.mjs";
import { waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import { signToken } from "../backend/jwt.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

const ROOM = "channel-3";
const RATE = 48_000;
const FRAME = RATE / 100; // 10 ms
const SDK_TONE = 660;
const WINDOW_TONE = 440; // the test build's default input
const PLAYS = "voice: a remote track plays";

/** A token the fake accepts for the SDK's participant, as the backend makes one for a user. */
function sdkToken(fake, identity, name) {
  const now = Math.floor(Date.now() / 1000);
  return signToken(fake.secret, {
    iss: fake.key,
    sub: identity,
    name,
    iat: now,
    nbf: now,
    exp: now + 3600,
    video: { room: ROOM, roomJoin: true, canPublish: true, canSubscribe: true },
  });
}

/** Feeds a sine tone into the source in real time until stopped. */
function playTone(source, frequency) {
  let playing = true;
  let phase = 0;
  const done = (async () => {
    while (playing) {
      const samples = new Int16Array(FRAME);
      for (let i = 0; i < FRAME; i++) {
        samples[i] = Math.round(8000 * Math.sin(phase));
        phase += (2 * Math.PI * frequency) / RATE;
      }
      await source.captureFrame(new AudioFrame(samples, RATE, 1, FRAME));
    }
  })();
  return async () => {
    playing = false;
    await done;
  };
}

/** What the SDK hears of a remote track: frames with sound, and the pitch of that sound from its zero crossings. */
function listen(track) {
  const heard = { frames: 0, loudFrames: 0, crossings: 0, loudSamples: 0 };
  const stream = new AudioStream(track, { sampleRate: RATE, numChannels: 1 });
  void (async () => {
    for await (const frame of stream) {
      heard.frames += 1;
      let energy = 0;
      for (const sample of frame.data) energy += sample * sample;
      if (Math.sqrt(energy / frame.data.length) < 1000) continue;
      heard.loudFrames += 1;
      heard.loudSamples += frame.data.length;
      for (let i = 1; i < frame.data.length; i++) if (frame.data[i - 1] < 0 !== frame.data[i] < 0) heard.crossings += 1;
    }
  })();
  return heard;
}

const IN_OWN_NAMESPACE = "TARVO_SDK_ROOM_NAMESPACE";

/** Runs this file again inside a network namespace of its own; resolves with its exit code and output. */
function runInOwnNamespace() {
  const setUp = [
    "ip link set lo up",
    "ip link add tarvo-sdk0 type bridge",
    "ip addr add 127.1.0.1/32 dev tarvo-sdk0",
    "ip link set tarvo-sdk0 up",
    `exec "${process.execPath}" --test --test-concurrency=1 --test-reporter=spec "${fileURLToPath(import.meta.url)}"`,
  ].join(" && ");
  const child = spawn("unshare", ["--net", "sh", "-c", setUp], {
    env: { ...process.env, [IN_OWN_NAMESPACE]: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  return new Promise((resolve) => {
    child.once("error", (err) => resolve({ code: null, output: `${output}\n${err.message}` }));
    child.once("close", (code) => resolve({ code, output }));
  });
}

if (process.env[IN_OWN_NAMESPACE] !== "1") {
  test("the window and the LiveKit Node SDK hear each other (in a network namespace of its own)", async () => {
    const { code, output } = await runInOwnNamespace();
    assert.equal(code, 0, output.slice(-20_000));
  });
} else
  describe("the window and the LiveKit Node SDK in one room", { timeout: 300_000 }, () => {
    let backend;
    let app;
    let fake;
    let sdk;
    let stopTone = async () => {};
    appForSuite({ backend: true }, (started) => ({ backend, app } = started));
    before(async () => {
      fake = await startMediaFake();
    });
    after(async () => {
      await stopTone();
      await sdk?.disconnect().catch(() => {});
      // The SDK's native side keeps the process alive until it is released.
      await dispose();
      await fake?.stop();
    });

    const run = (script, args = []) => app.session.executeSync(script, args);
    const until = (probe, what, timeoutMs = 30_000) => waitFor(probe, { what, timeoutMs, intervalMs: 100 });
    const tiles = () =>
      run(`return [...document.querySelectorAll('.lk-room-container .tarvo-panel')].map((e) => e.textContent);`);
    const fakeState = () =>
      `fake: ${JSON.stringify({ joins: fake.joins, errors: fake.errors.map(String), peers: fake.peerStates(ROOM) })}`;

    test("each hears the other's tone", async (t) => {
      backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
      await signIn(app, seededUser("alice"));
      await until(
        () =>
          run(
            `const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('Lounge'));
           if (row) { row.click(); return true; }
           document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
           return false;`,
          ),
        "the Lounge channel",
      );
      await until(
        () =>
          run(
            `return [...document.querySelectorAll('.lk-control-bar button')].some((b) => b.textContent === 'Microphone' && b.getAttribute('aria-pressed') === 'true');`,
          ),
        "the window's microphone live",
      ).catch((err) => {
        throw new Error(`${err.message}\n${fakeState()}\n${app.driver.log().slice(-4000)}`);
      });
      await until(() => fake.peerStates(ROOM).alice === "connected", "the window's peer connection");

      sdk = new Room();
      const subscribed = new Promise((resolve) =>
        sdk.on(RoomEvent.TrackSubscribed, (track, _publication, participant) => {
          if (track.kind === TrackKind.KIND_AUDIO) resolve({ track, identity: participant.identity });
        }),
      );
      await sdk.connect(fake.url, sdkToken(fake, "bob", "Bob"), { autoSubscribe: true });
      assert.deepEqual(
        [...sdk.remoteParticipants.values()].map((p) => [p.identity, p.name]),
        [["alice", "Алиса"]],
      );
      await until(async () => (await tiles()).join() === "⚪Алиса,⚪Bob", "the SDK's tile in the window");

      const source = new AudioSource(RATE, 1);
      const options = new TrackPublishOptions();
      options.source = TrackSource.SOURCE_MICROPHONE;
      await sdk.localParticipant.publishTrack(LocalAudioTrack.createAudioTrack("microphone", source), options);
      stopTone = playTone(source, SDK_TONE);

      // The window: the SDK's track comes on a section the host adds when the server asks, and the test build
      // says once the decoded sound has reached its output. Bob is the only other participant with media.
      await until(() => app.driver.log().includes(PLAYS), "the SDK's tone playing in the window").catch((err) => {
        throw new Error(`${err.message}\n${fakeState()}\n${app.driver.log().slice(-6000)}`);
      });

      // The SDK: the window's microphone arrives as frames with sound at the window's pitch.
      const { track, identity } = await subscribed;
      assert.equal(identity, "alice");
      const heard = listen(track);
      await until(() => heard.loudFrames >= 100, "a second of the window's tone at the SDK").catch((err) => {
        throw new Error(`${err.message}: ${JSON.stringify(heard)}\n${fakeState()}`);
      });
      const pitch = heard.crossings / 2 / (heard.loudSamples / RATE);
      t.diagnostic(
        `the SDK heard the window at ${pitch.toFixed(0)} Hz in ${heard.loudFrames} of ${heard.frames} frames`,
      );
      assert.ok(Math.abs(pitch - WINDOW_TONE) < 20, `the SDK heard ${pitch.toFixed(0)} Hz`);
      assert.deepEqual(fake.errors.map(String), []);
    });
  });
