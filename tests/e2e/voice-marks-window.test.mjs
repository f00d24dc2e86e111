// The marks of a crowded voice room in the real window, against the media fake: a participant the room cannot hear
// all of is marked, the mark holds still while heard ones leave and sections change hands, a second track past the
// bound marks its sender until both are heard, and the mark and the room's line about it read whole at the window's
// sizes in rooms of 85 and of 235, where a long name cut on its tile stays whole in the tile's title and accessible
// name. Every state the tiles go through is recorded in the page as it happens (a
// MutationObserver), not sampled. Set VOICE_MARKS_SHOTS to a folder to keep the screenshots of the look.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { signIn } from "./app-session.mjs";
import { waitFor, waitForWindow, xdotool } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";
import {
  BOUND,
  ROOM,
  UNHEARD,
  frequencyOf,
  listenToPitches,
  markedNames,
  openLounge,
  readTiles,
  tones,
} from "./voice-room-scripts.mjs";
import { seededUser } from "../web-e2e/harness.mjs";
import { startMediaFake } from "../media-fake/server.mjs";

const SHORT_MARK = "not heard";
const countLine = (n) => `${n} ${UNHEARD}`;
const SIZES = [
  [1280, 800],
  [900, 600],
];

// Records every state of the tiles from now on: the tile count and who is marked, each time either changes.
const WATCH_TILES = `
  const read = () => {
    const tiles = [...document.querySelectorAll('.lk-room-container .tarvo-panel')];
    return {
      tiles: tiles.length,
      marked: tiles.filter((t) => t.querySelector('[role="img"]')).map((t) => t.children[1].textContent),
    };
  };
  window.__tileStates = [];
  let last = '';
  const record = () => {
    const state = read();
    const key = JSON.stringify(state);
    if (key === last) return;
    last = key;
    window.__tileStates.push(state);
  };
  record();
  window.__tileWatch?.disconnect();
  window.__tileWatch = new MutationObserver(record);
  window.__tileWatch.observe(document.querySelector('.lk-room-container'),
    { subtree: true, childList: true, characterData: true, attributes: true });
  return true;`;

// What the look of the marks comes to in the laid-out page: every drawn mark, the tiles' heights, the room's line.
const LOOK = `
  const [unheard] = arguments;
  const room = document.querySelector('.lk-room-container').getBoundingClientRect();
  const tiles = [...document.querySelectorAll('.lk-room-container .tarvo-panel')];
  const marks = [...document.querySelectorAll('.lk-room-container [role="img"]')].map((mark) => {
    const r = mark.getBoundingClientRect();
    const t = mark.closest('.tarvo-panel').getBoundingClientRect();
    return {
      text: mark.textContent,
      title: mark.title,
      name: mark.getAttribute('aria-label'),
      cut: mark.scrollWidth > mark.clientWidth + 0.5,
      lines: Math.round(r.height / parseFloat(getComputedStyle(mark).lineHeight)),
      inside: r.left >= t.left && r.right <= t.right && r.top >= t.top && r.bottom <= t.bottom,
    };
  });
  const heights = tiles.map((t) => t.getBoundingClientRect().height);
  const line = document.querySelector('.lk-room-container [role="status"]');
  const l = line.getBoundingClientRect();
  return {
    marks,
    tallest: Math.max(...heights),
    lowest: Math.min(...heights),
    line: line.textContent,
    lineFromTop: l.top - room.top,
    lineShown: l.height > 0 && l.bottom <= window.innerHeight,
  };`;

describe("the marks of a crowded voice room in the window", { timeout: 900_000 }, () => {
  let backend;
  let app;
  let display;
  let wid;
  let fake;
  let pitches;
  appForSuite({ windowManager: true, backend: true }, (started) => ({ backend, app, display, wid } = started));
  before(async () => {
    fake = await startMediaFake();
  });
  after(async () => {
    await fake?.stop();
  });

  const run = (script, args = []) => app.session.executeSync(script, args);
  const tiles = () => readTiles(app);
  const marked = () => markedNames(app);
  const until = (probe, what, timeoutMs = 120_000) => waitFor(probe, { what, timeoutMs, intervalMs: 250 });
  const untilHeard = (frequency, from, what) => until(() => pitches.heardSince(from, frequency), what);
  const states = () => run("return window.__tileStates;");

  const resize = async (width, height) => {
    await xdotool(display, "windowsize", wid, width, height);
    await waitForWindow(
      display,
      wid,
      (w) => w.width === width && w.height === height,
      `the window at ${width}x${height}`,
    );
    await until(() => run(`return innerWidth === ${width} && innerHeight === ${height};`), "the page laid out anew");
  };
  const keepShot = async (name) => {
    const folder = process.env.VOICE_MARKS_SHOTS;
    if (!folder) return;
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, `${name}.png`), await app.session.screenshot());
  };
  // Brings a marked tile into view: in a crowd only the rows near the view are drawn, so the list is scrolled on
  // until one is.
  const showAMark = () =>
    until(
      () =>
        run(`
          const mark = document.querySelector('.lk-room-container [role="img"]');
          const list = document.querySelector('.lk-room-container .overflow-y-auto');
          if (!mark) { list.scrollTop += list.clientHeight; return false; }
          mark.closest('.tarvo-panel').scrollIntoView({ block: 'center' });
          return true;`),
      "a marked tile in view",
    );

  // At both window sizes: every drawn mark whole on one line inside its tile, with its full text as title and
  // name; no row taller for it; the room's line near the top and in view.
  const checkTheLook = async (room, unheardCount) => {
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await showAMark();
      await until(async () => (await run(LOOK, [UNHEARD])).marks.length > 0, "the mark drawn");
      const look = await run(LOOK, [UNHEARD]);
      await keepShot(`room-${room}-${width}x${height}`);
      const where = `in the room of ${room} at ${width}x${height}`;
      for (const mark of look.marks) {
        assert.deepEqual(
          mark,
          { text: SHORT_MARK, title: UNHEARD, name: UNHEARD, cut: false, lines: 1, inside: true },
          `a mark ${where}`,
        );
      }
      assert.ok(look.tallest - look.lowest < 1, `rows of one height ${where}: ${look.lowest} to ${look.tallest}`);
      assert.equal(look.line, countLine(unheardCount), `the room's line ${where}`);
      assert.ok(look.lineShown && look.lineFromTop < 100, `the room's line near the top ${where}: ${look.lineFromTop}`);
    }
  };

  test("85 senders where 80 are heard: five marked, their marks and the room's line readable", async () => {
    backend.setMedia({ url: fake.url, key: fake.key, secret: fake.secret });
    pitches = listenToPitches(app);
    await signIn(app, seededUser("alice"));
    await openLounge(app);
    await until(() => fake.peerStates(ROOM).alice === "connected", "the peer connection", 60_000);

    const from = pitches.mark;
    await fake.publishTones(ROOM, tones(0, 85));
    await until(async () => (await tiles()).length === 86, "86 tiles");
    await until(async () => (await marked()).length === 85 - BOUND, "five marked");
    const heard = (await tiles()).filter((t) => t.name.startsWith("Tone") && !t.marked);
    for (const t of heard) await untilHeard(frequencyOf(Number(t.name.slice(5))), from, `${t.name} heard`);
    await checkTheLook(85, 5);
  });

  test("heard ones leave one at a time: no mark drops before its participant is heard", async () => {
    await resize(1280, 800);
    await run(WATCH_TILES);
    const wereMarked = await marked();
    for (let left = 1; left <= 5; left++) {
      const before = await marked();
      const leaver = (await tiles()).find((t) => t.name.startsWith("Tone") && !t.marked);
      const from = pitches.mark;
      fake.removeParticipant(ROOM, leaver.name.replace("Tone ", "tone-"));
      await until(async () => (await marked()).length === 5 - left, `${5 - left} marked after ${left} left`);
      // The one whose mark went takes the freed section: it is heard.
      const now = await marked();
      const unmarked = before.filter((name) => !now.includes(name));
      assert.equal(unmarked.length, 1, `one mark gone: ${before} -> ${now}`);
      await untilHeard(frequencyOf(Number(unmarked[0].slice(5))), from, `${unmarked[0]} heard once unmarked`);
    }
    const history = await states();
    for (const state of history) {
      const senders = state.tiles - 1; // everyone but the user sends a tone
      assert.ok(
        state.marked.length >= senders - BOUND,
        `${senders} senders with ${state.marked.length} marked: ${JSON.stringify(history)}`,
      );
    }
    // Each mark went once, and never came back.
    for (const name of wereMarked) {
      const flips = history.filter((s, i) => i > 0 && s.marked.includes(name) !== history[i - 1].marked.includes(name));
      assert.equal(flips.length, 1, `${name}'s mark changed ${flips.length} times`);
    }
  });

  test("a heard sender's second track past the bound marks it until both are heard", async () => {
    assert.deepEqual(await marked(), [], "nobody marked with 80 senders");
    await run(WATCH_TILES);
    const [sender, leaver] = (await tiles()).filter((t) => t.name.startsWith("Tone")).slice(-2);
    const second = frequencyOf(100);
    await fake.publishSecondTone(ROOM, sender.name.replace("Tone ", "tone-"), second);
    await until(async () => (await marked()).join() === sender.name, `${sender.name} marked`);
    const from = pitches.mark;
    fake.removeParticipant(ROOM, leaver.name.replace("Tone ", "tone-"));
    await until(async () => (await marked()).length === 0, "the mark gone once a section is free");
    await untilHeard(second, from, "the second track heard");
    await untilHeard(frequencyOf(Number(sender.name.slice(5))), from, "the first track heard still");
    const history = await states();
    const flips = history.filter(
      (s, i) => i > 0 && s.marked.includes(sender.name) !== history[i - 1].marked.includes(sender.name),
    );
    assert.equal(flips.length, 2, `marked once, unmarked once: ${JSON.stringify(history)}`);
    assert.ok(
      history.every((s) => s.marked.length <= 1),
      "nobody else marked",
    );
  });

  test("a room of 235 drawn row by row: the marks far down read whole, and the line at the top counts them", async () => {
    // 79 senders (one of them with two tracks: 80 heard); five more past the bound, then 151 who only listen.
    await fake.publishTones(ROOM, tones(85, 5));
    await until(async () => (await marked()).length === 5, "five marked");
    fake.addCrowd(
      ROOM,
      Array.from({ length: 151 }, (_, i) => ({ identity: `listener-${i}`, name: `Listener ${i}` })),
    );
    await until(
      () =>
        run(`return document.querySelector('.lk-room-container [role="status"]').textContent;`).then(
          (t) => t === countLine(5),
        ),
      "the room's line",
    );
    await until(() => fake.participants(ROOM).length === 236, "235 others and the user");
    await checkTheLook(235, 5);
    assert.deepEqual(fake.errors.map(String), []);
  });

  test("a long name cut on its tile gives the whole name on hover and to a screen reader, marked or not", async () => {
    const sender = "Александра Константиновна Преображенская-Длинноимённая, поёт тоном девяносто";
    const listener = "Вениамин Аристархович Тихомиров-Молчаливый, слушает и только слушает";
    await fake.publishTones(ROOM, [{ ...tones(90, 1)[0], name: sender }]);
    fake.addCrowd(ROOM, [{ identity: "listener-long", name: listener }]);
    await until(
      () =>
        run(`return document.querySelector('.lk-room-container [role="status"]').textContent;`).then(
          (t) => t === countLine(6),
        ),
      "the long-named sender marked",
    );
    // Both joined last, so their tiles are at the end of the list, drawn once it is scrolled there.
    const TILE_NAMED = `
      const [name] = arguments;
      const tile = [...document.querySelectorAll('.lk-room-container .tarvo-panel')]
        .find((t) => t.children[1].textContent === name);
      const list = document.querySelector('.lk-room-container .overflow-y-auto');
      if (!tile) { list.scrollTop = list.scrollHeight; return null; }
      tile.scrollIntoView({ block: 'center' });
      const shown = tile.children[1];
      return { cut: shown.scrollWidth > shown.clientWidth + 0.5, title: tile.title, name: tile.getAttribute('aria-label') };`;
    for (const [width, height] of SIZES) {
      await resize(width, height);
      for (const [name, spoken] of [
        [sender, `${sender}, ${UNHEARD}`],
        [listener, listener],
      ]) {
        const tile = await until(() => run(TILE_NAMED, [name]), `${name}'s tile drawn at ${width}x${height}`);
        assert.deepEqual(tile, { cut: true, title: name, name: spoken }, `${name}'s tile at ${width}x${height}`);
      }
      await keepShot(`long-names-${width}x${height}`);
    }
  });
});
