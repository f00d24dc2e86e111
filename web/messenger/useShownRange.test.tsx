import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadCachedPage } from "../localdb";
import { FIRST_SHOWN, SHOWN_STEP } from "./useShownRange";
import { FakeSocket, historyRoute, message } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import {
  eachChatCase,
  frame,
  historyShown,
  longBodies as bodiesOf,
  longMessages as many,
  random,
  renderChat,
  scrollToTop,
} from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;

eachChatCase((started) => {
  backend = started;
});

describe("ChannelChat long channels", () => {
  it("draws the newest messages first and every older one, once and in order, as the reader scrolls up", async () => {
    const count = FIRST_SHOWN + SHOWN_STEP + 30;
    backend.on(historyRoute(1), { body: many(count) });
    renderChat();
    await historyShown(bodiesOf(count - FIRST_SHOWN + 1, count));
    scrollToTop();
    await historyShown(bodiesOf(count - FIRST_SHOWN - SHOWN_STEP + 1, count));
    scrollToTop();
    await historyShown(bodiesOf(1, count));
    scrollToTop();
    // A new message scrolls to the end: the drawn part is the newest messages again.
    act(() => FakeSocket.last().accept());
    act(() => FakeSocket.last().receive(frame(message(count + 1, 1, `long ${count + 1}`))));
    await historyShown(bodiesOf(count + 2 - FIRST_SHOWN, count + 1));
  });

  it("a burst of live messages draws only the newest ones; the older stay reachable by scrolling", async () => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    const burst = FIRST_SHOWN + 40;
    act(() => {
      for (let id = 3; id < 3 + burst; id++) FakeSocket.last().receive(frame(message(id, 1, `long ${id}`)));
    });
    await historyShown(bodiesOf(burst + 3 - FIRST_SHOWN, burst + 2));
    scrollToTop();
    await historyShown(["message 1", "message 2", ...bodiesOf(3, burst + 2)]);
  });

  it("older cached rows keep the reader on the entry in view and do not scroll the list to its end", async () => {
    const cache = many(FIRST_SHOWN + 20);
    vi.mocked(loadCachedPage).mockImplementation(async (_channel, limit, before) => {
      const end = before === undefined ? cache.length : cache.findIndex((m) => m.id === before.id);
      return cache.slice(Math.max(0, end - limit), end);
    });
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    try {
      renderChat();
      await historyShown(bodiesOf(21, FIRST_SHOWN + 20));
      const list = screen.getByLabelText("Messages");
      let height = 1_000;
      Object.defineProperty(list, "scrollHeight", { configurable: true, get: () => height });
      scrolled.mockClear();
      scrollToTop();
      height = 1_400;
      await historyShown(bodiesOf(1, FIRST_SHOWN + 20));
      expect(list.scrollTop).toBe(400);
      expect(scrolled).not.toHaveBeenCalled();
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("another channel starts again from its newest messages", async () => {
    backend.on(historyRoute(1), { body: many(FIRST_SHOWN + 50) });
    backend.on(historyRoute(2), { body: many(FIRST_SHOWN + 10, 2) });
    const { show } = renderChat();
    await historyShown(bodiesOf(51, FIRST_SHOWN + 50));
    scrollToTop();
    await historyShown(bodiesOf(1, FIRST_SHOWN + 50));
    show(random);
    await historyShown(bodiesOf(11, FIRST_SHOWN + 10));
  });
});
