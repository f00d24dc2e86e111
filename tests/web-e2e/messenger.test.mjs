// The messenger in the production build, in Chromium, against the local test backend.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { seededUser, startAllForSuite } from "./harness.mjs";
import { GAP_NOTE, clientFrames, openChannel, openLiveGeneral, postAs, postManyAs, until } from "./messenger-page.mjs";
import { installPageSqlHost, pageSql } from "./page-sql-host.mjs";
import { waitFor } from "../e2e/harness.mjs";

/** General open as the user on a page with a local database, once its history is cached. */
async function openCachedGeneral(page, user) {
  await installPageSqlHost(page);
  const ui = await openChannel(page, user);
  await until(
    async () => (await pageSql(page, "SELECT COUNT(*) AS n FROM message_cache WHERE channel_id = 1"))?.[0]?.n === 50,
    "50 cached rows",
  );
  return ui;
}

/** Leaves general and opens it again while the backend refuses every connection: the cached list shows. */
async function reopenGeneralRefused(backend, ui) {
  await ui.channel("random").click();
  await ui.heading.filter({ hasText: "#random" }).waitFor();
  backend.refuse(true);
  await ui.channel("general").click();
  await ui.offlineNote.waitFor();
}

describe("messenger in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");
  const bob = seededUser("bob");

  it("a channel opens with the newest 50 of its 130 messages, oldest first, and subscribes", async () => {
    const page = await env.newPage();
    const ui = await openChannel(page, alice);
    await until(async () => (await ui.entries.count()) === 50, "50 messages");
    const bodies = await ui.bodies();
    assert.match(bodies[0], /#81$/);
    assert.match(bodies[49], /#130$/);
    await until(() => clientFrames(env.backend).includes('{"type":"subscribe","channel_id":1}'), "the subscribe frame");
    const history = env.backend.log().requests.filter((r) => r.path === "/api/messages" && r.method === "GET");
    assert.deepEqual(
      history.map((r) => r.query),
      [{ channel_id: "1", limit: "50" }],
    );
  });

  it("an own message shows once although its frame arrives too, and another user's message arrives live", async () => {
    const page = await env.newPage();
    const ui = await openChannel(page, alice);
    await until(() => clientFrames(env.backend).some((f) => f.includes('"subscribe"')), "the subscribe frame");

    await ui.input.fill("  hello from alice  ");
    await ui.input.press("Enter");
    await until(
      () => env.backend.log().events.some((e) => e.kind === "server-frame" && e.data.includes("hello from alice")),
      "the backend to push the own message",
    );
    await until(async () => (await ui.bodies()).at(-1) === "hello from alice", "the sent message");
    await page.waitForTimeout(200);
    assert.equal((await ui.bodies()).filter((b) => b === "hello from alice").length, 1);
    assert.equal(await ui.input.inputValue(), "");
    const sent = env.backend.log().requests.filter((r) => r.method === "POST" && r.path === "/api/messages");
    assert.deepEqual(
      sent.map((r) => r.body),
      [{ channel_id: 1, body: "hello from alice" }],
    );

    await postAs(bob, 1, "<b>hi</b> from bob");
    await until(async () => (await ui.bodies()).at(-1) === "<b>hi</b> from bob", "bob's live message");
    assert.equal(await page.locator("article b").count(), 0);
  });

  it("after the backend closes the socket, the chat reconnects and shows what was posted meanwhile, in order, once", async () => {
    const page = await env.newPage();
    const ui = await openLiveGeneral(env.backend, page, alice);

    assert.equal(env.backend.closeSockets(), 1);
    await ui.awayNote.waitFor();
    // Posted while the chat has no socket: only the catch-up after the reconnect can bring these.
    await postAs(bob, 1, "missed one");
    await postAs(bob, 1, "missed two");
    await until(async () => (await ui.liveNote.count()) === 0, "the chat to be live again");
    await postAs(bob, 1, "live again");
    await until(async () => (await ui.bodies()).at(-1) === "live again", "the live message after the reconnect");
    const bodies = await ui.bodies();
    assert.deepEqual(bodies.slice(-3), ["missed one", "missed two", "live again"]);
    assert.equal(new Set(bodies).size, bodies.length, "no message twice");
    const opened = env.backend.log().events.filter((e) => e.kind === "open");
    assert.equal(opened.length, 2, "one new socket");
    assert.deepEqual(
      env.backend
        .log()
        .events.filter((e) => e.kind === "client-frame" && e.socket === opened[1].socket)
        .map((e) => e.data),
      ['{"type":"subscribe","channel_id":1}'],
    );
  });

  it("a socket upgrade left unanswered is given up and retried; on its return 60 missed messages show and are cached whole", async () => {
    const page = await env.newPage();
    await installPageSqlHost(page);
    const ui = await openLiveGeneral(env.backend, page, alice);

    env.backend.holdSockets(true);
    assert.equal(env.backend.closeSockets(), 1);
    await ui.awayNote.waitFor();
    const missed = Array.from({ length: 60 }, (_, i) => `missed ${i + 1}`);
    await postManyAs(bob, 1, missed);
    // Two held upgrades: the first was given up and another tried.
    await waitFor(() => env.backend.log().events.filter((e) => e.kind === "upgrade-held").length >= 2, {
      what: "a second held upgrade",
      timeoutMs: 60_000,
    });
    env.backend.holdSockets(false);
    await waitFor(async () => (await ui.liveNote.count()) === 0, {
      what: "the chat to be live again",
      timeoutMs: 60_000,
    });

    const bodies = await ui.bodies();
    assert.match(bodies.at(-61), /#130$/);
    assert.deepEqual(bodies.slice(-60), missed);
    assert.equal(await page.getByText(GAP_NOTE).count(), 0);
    const catchUp = env.backend
      .log()
      .requests.filter((r) => r.path === "/api/messages" && r.method === "GET")
      .map((r) => r.query.limit);
    assert.deepEqual(catchUp, ["50", "50", "250"]);
    await until(
      async () => (await pageSql(page, "SELECT COUNT(*) AS n FROM message_cache WHERE channel_id = 1"))?.[0]?.n === 110,
      "110 cached rows",
    );
    await until(
      async () => (await pageSql(page, "SELECT COUNT(*) AS n FROM message_gaps"))?.[0]?.n === 0,
      "no gap left in the cache",
    );
  });

  it("a catch-up whose history request is never answered is given up and run again; the 30 missed messages then show", async () => {
    const page = await env.newPage();
    const ui = await openLiveGeneral(env.backend, page, alice);
    const historyRequests = () =>
      env.backend.log().requests.filter((r) => r.path === "/api/messages" && r.method === "GET");

    env.backend.holdRequests(true, { method: "GET", path: "/api/messages" });
    assert.equal(env.backend.closeSockets(), 1);
    await ui.awayNote.waitFor();
    const missed = Array.from({ length: 30 }, (_, i) => `unanswered ${i + 1}`);
    await postManyAs(bob, 1, missed);
    // The chat gives the held catch-up up at its deadline (20 s), drops the socket and catches up again
    // over the next one: a second request after the channel's own. Nothing but that deadline asks again.
    await waitFor(() => historyRequests().length >= 3, { what: "a second catch-up request", timeoutMs: 90_000 });
    // The socket is back meanwhile: the note says only the missed messages are awaited.
    await until(async () => (await ui.catchingUpNote.count()) === 1, "the note that missed messages are fetched");
    // Both held requests are answered now; the late one is dropped, the second one brings the messages.
    assert.equal(env.backend.holdRequests(false), 2);
    await waitFor(async () => (await ui.liveNote.count()) === 0, {
      what: "the chat to be live again",
      timeoutMs: 60_000,
    });
    const bodies = await ui.bodies();
    assert.match(bodies.at(-31), /#130$/);
    assert.deepEqual(bodies.slice(-30), missed);
    assert.equal(new Set(bodies).size, bodies.length, "no message twice");
    assert.equal(await page.getByText(GAP_NOTE).count(), 0);
    await postAs(bob, 1, "live after the catch-up");
    await until(async () => (await ui.bodies()).at(-1) === "live after the catch-up", "a live message");
  });

  it("a socket that stays open but carries nothing is noticed when the machine is back online", async () => {
    const page = await env.newPage();
    const ui = await openLiveGeneral(env.backend, page, alice);

    assert.equal(env.backend.silenceSockets(), 1);
    await postAs(bob, 1, "posted into the silence");
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await until(async () => (await ui.bodies()).at(-1) === "posted into the silence", "the missed message");
    await postAs(bob, 1, "live on the new socket");
    await until(async () => (await ui.bodies()).at(-1) === "live on the new socket", "a live message");
    assert.equal(env.backend.log().events.filter((e) => e.kind === "open").length, 2);
    const newest = env.backend.log().requests.filter((r) => r.path === "/api/messages" && r.query.limit === "1");
    assert.equal(newest.length, 1, "one check of the newest message");
  });

  it("a cached channel's offline note goes once the socket is back and has caught up", async () => {
    const page = await env.newPage();
    const ui = await openCachedGeneral(page, alice);
    await reopenGeneralRefused(env.backend, ui);
    env.backend.refuse(false);
    await postAs(bob, 1, "posted while offline");
    await waitFor(async () => (await ui.offlineNote.count()) === 0, {
      what: "the offline note to go",
      timeoutMs: 60_000,
    });
    assert.equal((await ui.bodies()).at(-1), "posted while offline");
    await postAs(bob, 1, "live again");
    await until(async () => (await ui.bodies()).at(-1) === "live again", "a live message");
  });

  it("a list at its newest message stays there when the window gets narrower", async () => {
    const long = (n) => `long message ${n}: ${"words that wrap ".repeat(40)}`.trim();
    await postAs(bob, 1, long(1));
    await postAs(bob, 1, long(2));
    const page = await env.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const ui = await openChannel(page, alice);
    await until(async () => (await ui.bodies()).at(-1) === long(2), "the long messages");
    const list = page.locator('[aria-label="Messages"]');
    // How far the newest entry's bottom is below the list's visible bottom.
    const newestBelow = () =>
      list.evaluate(
        (l) =>
          l.querySelector("article:last-of-type").getBoundingClientRect().bottom - l.getBoundingClientRect().bottom,
      );
    await until(async () => (await newestBelow()) <= 0, "the newest message in view");
    const heightBefore = await list.evaluate((l) => l.scrollHeight);

    await page.setViewportSize({ width: 900, height: 800 });
    await until(async () => (await list.evaluate((l) => l.scrollHeight)) > heightBefore, "the lines to wrap");
    await until(async () => (await newestBelow()) <= 0, "the newest message in view again");
  });

  it("a long unbroken word or link wraps inside the list; nothing scrolls sideways", async () => {
    const word = "x".repeat(600);
    const link = `https://example.invalid/${"path/".repeat(80)}?q=${"9".repeat(120)}`;
    await postAs(bob, 2, word);
    await postAs(bob, 2, link);
    const page = await env.newPage();
    await page.setViewportSize({ width: 900, height: 600 });
    const ui = await openChannel(page, alice, { channel: "random" });
    await until(async () => (await ui.bodies()).slice(-2).join() === [word, link].join(), "the two long messages");
    const fit = await page.locator('[aria-label="Messages"]').evaluate((list) => ({
      listFits: list.scrollWidth <= list.clientWidth,
      entriesInside: [...list.querySelectorAll("article p")].every(
        (p) => p.getBoundingClientRect().right <= list.getBoundingClientRect().right + 0.5,
      ),
      lines: [...list.querySelectorAll("article p")]
        .slice(-2)
        .map((p) => Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight))),
      pageFits: document.scrollingElement.scrollWidth <= document.scrollingElement.clientWidth,
    }));
    assert.equal(fit.listFits, true);
    assert.equal(fit.entriesInside, true);
    assert.equal(fit.pageFits, true);
    assert.ok(
      fit.lines.every((n) => n > 1),
      `each long message takes several lines: ${fit.lines}`,
    );
  });

  it("switching channels unsubscribes and closes before subscribing to the next; without the host no draft is kept", async () => {
    const page = await env.newPage();
    const ui = await openChannel(page, alice);
    await until(() => clientFrames(env.backend).length === 1, "the first subscribe frame");
    // The page's clock from here on, so that the draft's save, a pause after typing, can be made to run.
    await page.clock.install();
    await ui.input.fill("not kept in a browser");
    await ui.channel("random").click();
    await ui.heading.filter({ hasText: "#random" }).waitFor();
    // Each socket's own frames arrive in order; between the two sockets only what the page did first is
    // certain (the old socket's close is seen by the server whenever its connection winds down).
    await until(() => clientFrames(env.backend).length === 4, "the second subscribe frame and the first close");
    const { events } = env.backend.log();
    const opened = events.filter((e) => e.kind === "open").map((e) => e.socket);
    assert.equal(opened.length, 2);
    const framesOf = (socket) =>
      events
        .filter((e) => e.socket === socket && (e.kind === "client-frame" || e.kind === "close"))
        .map((e) => (e.kind === "close" ? "close" : e.data));
    assert.deepEqual(framesOf(opened[0]), [
      '{"type":"subscribe","channel_id":1}',
      '{"type":"unsubscribe","channel_id":1}',
      "close",
    ]);
    assert.deepEqual(framesOf(opened[1]), ['{"type":"subscribe","channel_id":2}']);
    const unsubscribed = events.find(
      (e) => e.socket === opened[0] && e.data === '{"type":"unsubscribe","channel_id":1}',
    );
    const secondOpen = events.find((e) => e.kind === "open" && e.socket === opened[1]);
    assert.ok(unsubscribed.seq < secondOpen.seq, "the old channel is left before the new socket opens");
    await until(
      async () => (await ui.bodies()).join("\n") === "Anyone up for a game tonight?\nЯ в деле!",
      "random's history",
    );

    // Every timer due within the next seconds runs now, the draft's save (400 ms after typing) among them.
    await page.clock.runFor(5_000);
    await ui.channel("general").click();
    await until(async () => (await ui.entries.count()) === 50, "general again");
    assert.equal(await ui.input.inputValue(), "");
  });

  it("with the backend refusing, a cached channel shows its cached messages under the offline note", async () => {
    const page = await env.newPage();
    const ui = await openCachedGeneral(page, alice);
    const read = await pageSql(page, "SELECT last_read_message_id AS id FROM read_state WHERE channel_id = 1");
    assert.deepEqual(read, [{ id: 130 }]);

    await reopenGeneralRefused(env.backend, ui);
    assert.equal(await ui.entries.count(), 50);
    const bodies = await ui.bodies();
    assert.match(bodies[0], /#81$/);
    assert.match(bodies[49], /#130$/);
    assert.equal(await ui.error.count(), 0);

    // Back online, a send hides the note and keeps the cached list.
    env.backend.refuse(false);
    await ui.input.fill("back online");
    await ui.send.click();
    await until(async () => (await ui.offlineNote.count()) === 0, "the offline note to go");
    // The socket may have come back and caught up first: the note goes either way, the sent message follows.
    await until(async () => (await ui.bodies()).at(-1) === "back online", "the sent message");
    assert.equal(await ui.entries.count(), 51);
  });

  it("a draft survives switching away and back", async () => {
    const page = await env.newPage();
    await installPageSqlHost(page);
    const ui = await openChannel(page, alice);
    await ui.input.fill("half a thought");
    // Away at once: the pending save still belongs to general.
    await ui.channel("random").click();
    await ui.heading.filter({ hasText: "#random" }).waitFor();
    assert.equal(await ui.input.inputValue(), "");
    await until(
      async () => (await pageSql(page, "SELECT body FROM drafts WHERE channel_id = 1"))?.[0]?.body === "half a thought",
      "the saved draft",
    );
    await ui.channel("general").click();
    await until(async () => (await ui.input.inputValue()) === "half a thought", "the draft restored");

    await ui.input.press("Enter");
    await until(async () => (await ui.bodies()).at(-1) === "half a thought", "the sent draft");
    await until(
      async () => (await pageSql(page, "SELECT body FROM drafts WHERE channel_id = 1"))?.length === 0,
      "the draft removed",
    );
  });
});
