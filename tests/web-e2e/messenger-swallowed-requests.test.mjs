// The messenger in Chromium behind a path that swallows history requests and sending for minutes, with the
// live socket dropped each time it comes back. The browser opens six connections to one host, so requests
// given up but never ended would cut the page off for good; every one the page gives up is ended, and once
// the backend answers again the chat is reached again at once: history, live socket and sending.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, it } from "node:test";
import { seededUser, startAllForSuite } from "./harness.mjs";
import { openLiveGeneral, postAs, postManyAs, until } from "./messenger-page.mjs";
import { waitFor } from "../e2e/harness.mjs";

// Longer than six of the page's history time limits (20 s each), and more requests swallowed than the browser
// has connections to the backend: given up but left holding them, they would cut the page off for good.
const OUTAGE_MS = 6 * 20_000 + 10_000;
const CONNECTIONS_PER_HOST = 6;
// Each socket that comes back is open long enough for the catch-up's first request to reach the backend.
const SOCKET_LIFE_MS = 5_000;
// What the page shows for a send the backend never answered (the client's 15 s limit for a small call).
const NO_ANSWER_TEXT = "Сервер не ответил за 15 с";
// "At once" on a busy two-core machine: the page's own work, never a time limit or a retry wait.
const PROMPTLY_MS = 10_000;
const MISSED = ["missed 1", "missed 2", "missed 3", "missed 4", "missed 5"];
const TYPED = "typed during the outage";

describe("a backend that swallows requests for minutes, in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");
  const bob = seededUser("bob");

  it("every request given up is ended; once the backend answers again, missed and live messages show and the typed message is sent", async (t) => {
    const page = await env.newPage();
    const ui = await openLiveGeneral(env.backend, page, alice);
    const backend = env.backend;
    const events = (kind) => backend.log().events.filter((e) => e.kind === kind);

    // The socket is kept away while bob posts what alice will miss.
    backend.holdSockets(true);
    assert.equal(backend.closeSockets(), 1);
    await ui.awayNote.waitFor();
    await postManyAs(bob, 1, MISSED);
    // History and sending (both on /api/messages) are swallowed; every socket is dropped as it opens.
    backend.swallowRequests(true, { path: "/api/messages" });
    backend.dropSockets(true, SOCKET_LIFE_MS);
    backend.holdSockets(false);
    const outageStarted = Date.now();

    // A message typed now is swallowed too: given up at its limit, it fails as an unanswered send does and
    // the text stays for another try.
    await ui.input.fill(TYPED);
    await ui.send.click();
    await until(async () => ((await ui.error.textContent()) ?? "").includes(NO_ANSWER_TEXT), "the send's failure");
    assert.equal(await ui.input.inputValue(), TYPED);

    // The outage lasts its time and until the page has sent more requests into it than it has connections.
    await waitFor(() => events("swallowed").length > CONNECTIONS_PER_HOST, {
      what: "more requests swallowed than the browser has connections",
      timeoutMs: 4 * 60_000,
    });
    await sleep(Math.max(0, OUTAGE_MS - (Date.now() - outageStarted)));
    const historySwallowed = events("swallowed").filter(
      ({ request }) => backend.log().requests.find((r) => r.seq === request)?.method === "GET",
    ).length;
    t.diagnostic(
      `${events("swallowed").length} requests swallowed (${historySwallowed} history), ` +
        `${events("dropped").length} sockets dropped, over ${Date.now() - outageStarted} ms`,
    );
    assert.ok(historySwallowed >= 4, `history requests swallowed: ${historySwallowed}`);
    // Every one the page gave up has been ended: none holds a connection (one just sent may still be
    // under way, so this waits for at most one time limit).
    await waitFor(() => backend.swallowedOpen() === 0, {
      what: "every swallowed request ended by the page",
      timeoutMs: 25_000,
    });

    // The backend answers again: the socket comes back at the page's next try.
    backend.swallowRequests(false);
    backend.dropSockets(false);
    const opened = events("open").length;
    await waitFor(() => events("open").length > opened, { what: "the socket back", timeoutMs: 60_000 });
    const back = Date.now();

    await waitFor(async () => (await ui.bodies()).slice(-MISSED.length).join() === MISSED.join(), {
      what: "the missed messages",
      timeoutMs: PROMPTLY_MS,
    });
    await waitFor(async () => (await ui.liveNote.count()) === 0, {
      what: "the chat caught up",
      timeoutMs: PROMPTLY_MS,
    });
    t.diagnostic(`missed messages shown ${Date.now() - back} ms after the socket came back`);
    const bodies = await ui.bodies();
    assert.match(bodies[bodies.length - MISSED.length - 1], /#130$/, "the missed follow the last message seen");

    await postAs(bob, 1, "live after the outage");
    await waitFor(async () => (await ui.bodies()).at(-1) === "live after the outage", {
      what: "a live message",
      timeoutMs: PROMPTLY_MS,
    });

    await ui.send.click();
    await waitFor(async () => (await ui.bodies()).at(-1) === TYPED, {
      what: "the typed message sent",
      timeoutMs: PROMPTLY_MS,
    });
    assert.equal(await ui.input.inputValue(), "");
    assert.equal(await ui.error.count(), 0);
    t.diagnostic(`live message and send done ${Date.now() - back} ms after the socket came back`);
  });
});
