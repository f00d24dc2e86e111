// What the voice window tests share: opening the seeded "Lounge" voice room as a user does, reading the tones the
// test build says it hears, and reading the room's tiles and marks in the page.

import { waitFor } from "./harness.mjs";

export const ROOM = "channel-3";
// The test build hears at most this many others at once (the shipped program 128).
export const BOUND = 80;
export const UNHEARD = "not heard: too many voices at once";
// The test build's pitch report is right to a hertz or so for every tone the tests use (its unit table in
// tests/media/tone_pitch_test.cpp); a reading this close names the tone.
export const PITCH_MARGIN = 3;

/** Opens the Lounge voice channel of Tarvo HQ once signed in, and waits for the room's screen. */
export function openLounge(app) {
  return waitFor(
    () =>
      app.session.executeSync(
        `if ([...document.querySelectorAll('p')].some((p) => p.textContent === 'Room: ${ROOM}')) return true;
         const row = [...document.querySelectorAll('aside.tarvo-panel li button')].find((b) => b.textContent.endsWith('Lounge'));
         if (!row) document.querySelector('nav[aria-label="Серверы"] button[aria-label="Tarvo HQ"]')?.click();
         else row.click();
         return false;`,
      ),
    { what: "the room screen", timeoutMs: 30_000, intervalMs: 250 },
  );
}

/**
 * Every pitch the host says it hears, as it comes: each remote track's reading once a second of sound, so the
 * readings since a moment tell what is heard from then on. Read from its stderr live (the harness keeps only the
 * log's tail, and eighty tracks say a lot).
 */
export function listenToPitches(app) {
  const readings = []; // { track, hz }
  let rest = "";
  app.driver.stderr.on("data", (chunk) => {
    const lines = (rest + chunk).split("\n");
    rest = lines.pop();
    for (const line of lines) {
      const pitch = /voice: remote track (\d+) plays a tone of (\d+) Hz/.exec(line);
      if (pitch) readings.push({ track: Number(pitch[1]), hz: Number(pitch[2]) });
    }
  });
  return {
    /** Where the readings stand now: pass it to `heardSince` to ask about what comes after. */
    get mark() {
      return readings.length;
    },
    /** Whether a tone within the margin of `hz` was read since `mark`. */
    heardSince(mark, hz) {
      return readings.slice(mark).some((r) => Math.abs(r.hz - hz) <= PITCH_MARGIN);
    },
  };
}

/** The room's tiles as the page shows them: the name each shows, and whether it carries the mark. */
export const READ_TILES = `
  return [...document.querySelectorAll('.lk-room-container .tarvo-panel')].map((tile) => ({
    name: tile.children[1]?.textContent ?? '',
    marked: !!tile.querySelector('[role="img"][aria-label="${UNHEARD}"]'),
  }));`;

/** The room's tiles in the window as READ_TILES reads them. */
export const readTiles = (app) => app.session.executeSync(READ_TILES, []);

/** The names on the marked tiles, in the room's order. */
export const markedNames = async (app) => (await readTiles(app)).filter((t) => t.marked).map((t) => t.name);

// Tone n: its own pitch, 40 Hz from the next, so the host's pitch report names it.
export const frequencyOf = (n) => 200 + 40 * n;

/** `count` tone participants from tone `from` on, each with its identity, shown name and pitch. */
export const tones = (from, count) =>
  Array.from({ length: count }, (_, i) => ({
    identity: `tone-${from + i}`,
    name: `Tone ${from + i}`,
    frequency: frequencyOf(from + i),
  }));
