// The messenger's page as the browser tests drive it: its parts, opening a channel, and posting as
// another user over the REST API.
import assert from "node:assert/strict";
import { BACKEND_URL, loginReply, signIn } from "./harness.mjs";
import { waitFor } from "../e2e/harness.mjs";

export const OFFLINE_NOTE = "Offline — showing cached messages";
export const AWAY_NOTE = "Connection lost — reconnecting…";
export const CATCHING_UP_NOTE = "Fetching missed messages…";
export const GAP_NOTE = "Some messages may be missing here";

export function messenger(page) {
  return {
    server: (name) => page.getByRole("navigation", { name: "Серверы" }).getByRole("button", { name, exact: true }),
    channel: (name) => page.locator("aside.tarvo-panel li button", { hasText: name }),
    bodies: () => page.locator("article p").allTextContents(),
    entries: page.locator("article"),
    input: page.getByPlaceholder("Message…"),
    send: page.getByRole("button", { name: "Send", exact: true }),
    heading: page.locator("section.tarvo-panel h2"),
    error: page.getByRole("alert"),
    offlineNote: page.getByText(OFFLINE_NOTE),
    awayNote: page.getByText(AWAY_NOTE),
    catchingUpNote: page.getByText(CATCHING_UP_NOTE),
    /** The note under the channel name about the live socket: none once it is live and caught up. */
    liveNote: page.locator("section.tarvo-panel header [role=status]"),
    list: page.locator('[aria-label="Messages"]'),
  };
}

export async function openChannel(page, user, { server = "Tarvo HQ", channel = "general" } = {}) {
  await signIn(page, user);
  const ui = messenger(page);
  await ui.server(server).click();
  await ui.channel(channel).click();
  await ui.heading.filter({ hasText: `#${channel}` }).waitFor();
  return ui;
}

export const until = (check, what) => waitFor(check, { what, timeoutMs: 30_000 });

export async function postAs(user, channelId, body) {
  const [sent] = await postManyAs(user, channelId, [body]);
  return sent;
}

/** Posts the bodies one after the other, signed in once. */
export async function postManyAs(user, channelId, bodies) {
  const login = await loginReply(user);
  const replies = [];
  for (const body of bodies) {
    const sent = await fetch(`${BACKEND_URL}/api/messages`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${login.token}` },
      body: JSON.stringify({ channel_id: channelId, body }),
    });
    assert.ok(sent.ok, `posting as ${user.login} answered ${sent.status}`);
    replies.push(await sent.json());
  }
  return replies;
}

/** Frames and closes of the sockets opened since the last reset, so a previous page's closing socket stays out. */
export function clientFrames(backend) {
  const { events } = backend.log();
  const opened = new Set(events.filter((e) => e.kind === "open").map((e) => e.socket));
  return events
    .filter((e) => opened.has(e.socket) && (e.kind === "client-frame" || e.kind === "close"))
    .map((e) => (e.kind === "close" ? "close" : e.data));
}

/** General open as the user, with its history on show and its socket subscribed. */
export async function openLiveGeneral(backend, page, user) {
  const ui = await openChannel(page, user);
  await until(async () => (await ui.entries.count()) === 50, "the history");
  await until(() => clientFrames(backend).includes('{"type":"subscribe","channel_id":1}'), "the subscribe frame");
  return ui;
}
