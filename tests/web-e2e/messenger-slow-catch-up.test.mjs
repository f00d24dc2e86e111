// The messenger in Chromium against a backend that is slow to answer its largest history request: the
// catch-up shows what the quicker requests brought as each comes, keeps it, marks the rest as a gap, and the
// chat stays live.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { seededUser, startAllForSuite } from "./harness.mjs";
import { GAP_NOTE, openLiveGeneral, postAs, postManyAs, until } from "./messenger-page.mjs";
import { installPageSqlHost, pageSql } from "./page-sql-host.mjs";
import { waitFor } from "../e2e/harness.mjs";

// Longer than the chat waits for any catch-up request.
const SLOW_ANSWER_MS = 21_000;
const MISSED = 1_300;

/** Scrolls the list up until the gap line is drawn. */
async function drawnToTheTop(ui, gap) {
  await until(async () => {
    await ui.list.evaluate((list) => {
      list.scrollTop = 0;
      list.dispatchEvent(new Event("scroll"));
    });
    return (await gap.count()) === 1;
  }, "the gap line");
}

/** The messages on either side of the gap line: the end of the one above ("#130" for "message #130"), the one below. */
function gapNeighbours(gap) {
  return gap.evaluate((line) => [
    line.previousElementSibling.querySelector("p").textContent.replace(/^.*(#\d+)$/, "$1"),
    line.nextElementSibling.querySelector("p").textContent,
  ]);
}

describe("a catch-up with one slow answer in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");
  const bob = seededUser("bob");

  it("1,300 missed and the request for 5,000 answered after 21 s: the newest 50 show at once, the newest 1,250 follow under the gap line, cached with its mark, and live messages keep coming", async (t) => {
    const page = await env.newPage();
    await installPageSqlHost(page);
    const ui = await openLiveGeneral(env.backend, page, alice);
    const catchUpLimits = () =>
      env.backend
        .log()
        .requests.filter((r) => r.method === "GET" && r.path === "/api/messages" && r.query.limit !== "1")
        .map((r) => r.query.limit);
    const socketsOpened = () => env.backend.log().events.filter((e) => e.kind === "open").length;

    env.backend.override({
      method: "GET",
      path: "/api/messages",
      query: { limit: "5000" },
      delayMs: SLOW_ANSWER_MS,
      sticky: true,
    });
    // The socket stays away until all 1,300 are posted: only the catch-up can bring them.
    env.backend.holdSockets(true);
    assert.equal(env.backend.closeSockets(), 1);
    await ui.awayNote.waitFor();
    const missed = Array.from({ length: MISSED }, (_, i) => `missed ${i + 1}`);
    await postManyAs(bob, 1, missed);
    env.backend.holdSockets(false);

    // The newest 50 show as soon as their answer is in, long before the request for 5,000 is answered.
    await waitFor(() => socketsOpened() === 2, { what: "the socket back", timeoutMs: 90_000 });
    const back = Date.now();
    await waitFor(async () => (await ui.bodies()).at(-1) === "missed 1300", {
      what: "the newest missed messages",
      timeoutMs: 10_000,
    });
    t.diagnostic(`the newest missed messages showed ${Date.now() - back} ms after the socket came back`);
    assert.deepEqual((await ui.bodies()).slice(-50), missed.slice(-50));

    await waitFor(() => catchUpLimits().includes("5000"), { what: "the request for 5,000", timeoutMs: 90_000 });
    const asked = Date.now();
    assert.deepEqual(catchUpLimits(), ["50", "50", "250", "1250", "5000"]);
    // Live while the large answer is awaited, under a note that says so.
    await until(async () => (await ui.catchingUpNote.count()) === 1, "the note that missed messages are fetched");
    assert.equal(await ui.awayNote.count(), 0);
    // The rest followed in order, under the gap line, while the request for 5,000 is still out.
    const gap = page.getByRole("separator", { name: GAP_NOTE });
    await drawnToTheTop(ui, gap);
    assert.deepEqual(await gapNeighbours(gap), ["#130", "missed 51"]);
    const early = await ui.bodies();
    assert.deepEqual(early.slice(early.indexOf("missed 51")), missed.slice(-1_250));
    assert.equal(await ui.catchingUpNote.count(), 1, "still fetching the older ones");
    await postAs(bob, 1, "live while fetching");
    await until(async () => (await ui.bodies()).at(-1) === "live while fetching", "the live message");

    await waitFor(async () => (await ui.liveNote.count()) === 0, { what: "the catch-up to end", timeoutMs: 60_000 });
    t.diagnostic(`the catch-up ended ${Date.now() - asked} ms after the request for 5,000 arrived`);
    await postAs(bob, 1, "live after the catch-up");
    await until(async () => (await ui.bodies()).at(-1) === "live after the catch-up", "a live message after it");
    assert.equal(socketsOpened(), 2, "the socket that came back stays");
    assert.deepEqual(catchUpLimits(), ["50", "50", "250", "1250", "5000"]);

    // Scrolled up until the gap line is drawn: it sits between the last message seen before the drop and
    // the oldest of the newest 1,250 missed.
    await drawnToTheTop(ui, gap);
    assert.deepEqual(await gapNeighbours(gap), ["#130", "missed 51"]);
    const bodies = await ui.bodies();
    const first = bodies.indexOf("missed 51");
    assert.match(bodies[first - 1], /#130$/);
    assert.deepEqual(bodies.slice(first), [...missed.slice(-1_250), "live while fetching", "live after the catch-up"]);

    await until(async () => {
      const [{ n }] = await pageSql(page, "SELECT COUNT(*) AS n FROM message_cache WHERE body LIKE 'missed %'");
      return n === 1_250;
    }, "the newest 1,250 missed cached");
    const marks = await pageSql(
      page,
      `SELECT m.body FROM message_gaps g JOIN message_cache m ON m.channel_id = g.channel_id AND m.id = g.after_id
       WHERE g.channel_id = 1`,
    );
    assert.equal(marks.length, 1, JSON.stringify(marks));
    assert.match(marks[0].body, /#130$/);
  });
});
