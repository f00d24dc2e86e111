import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CALL_TIME_LIMIT_MS, noAnswerText } from "../api";
import { cacheMessages, loadCachedPage, loadDraft, markRead, saveDraft } from "../localdb";
import { FakeSocket, historyRoute, message, pending, SEND_ROUTE } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import {
  eachChatCase,
  frame,
  historyShown,
  input,
  random,
  renderChat,
  sendButton,
  shownBodies,
} from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;

eachChatCase((started) => {
  backend = started;
});

describe("ChannelChat sending", () => {
  it("sends the trimmed text, shows the reply, clears the input and the draft, caches it and marks it read", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    // Clock stopped, so the reply surely lands inside the 400 ms of the last keystroke however slow the run.
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "  hello there \n" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await act(async () => reply.resolve({ status: 201, body: message(3, 1, "hello there") }));
    expect(shownBodies()).toEqual(["message 1", "message 2", "hello there"]);
    expect(backend.calls(SEND_ROUTE).map((r) => r.body)).toEqual([{ channel_id: 1, body: "hello there" }]);
    expect(input().value).toBe("");
    act(() => vi.advanceTimersByTime(1000));
    // The debounced save of the sent text was cancelled: only the deletion reached the store.
    expect(vi.mocked(saveDraft).mock.calls).toEqual([[1, ""]]);
    expect(cacheMessages).toHaveBeenLastCalledWith(1, [message(3, 1, "hello there")]);
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
  });

  it.each([
    { name: "blanks with Enter", text: "   ", key: { key: "Enter" } },
    { name: "blanks with the button", text: " \t ", key: null },
    { name: "Shift+Enter", text: "hello", key: { key: "Enter", shiftKey: true } },
    { name: "Enter that picks an input method's candidate", text: "你好", key: { key: "Enter", isComposing: true } },
    { name: "Enter that ends a composition in WebKit", text: "你好", key: { key: "Enter", keyCode: 229 } },
  ])("$name sends nothing", async ({ text, key }) => {
    renderChat();
    fireEvent.change(input(), { target: { value: text } });
    if (key) fireEvent.keyDown(input(), key);
    else fireEvent.click(sendButton());
    await act(async () => {});
    expect(backend.calls(SEND_ROUTE)).toEqual([]);
    expect(input().value).toBe(text);
  });

  it("Enter with Ctrl sends too; a second Enter while the send is under way sends nothing", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    fireEvent.change(input(), { target: { value: "once" } });
    fireEvent.keyDown(input(), { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(sendButton()).toBeDisabled());
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.click(sendButton());
    await act(async () => reply.resolve({ body: message(3, 1, "once") }));
    expect(backend.calls(SEND_ROUTE)).toHaveLength(1);
    expect(sendButton()).toBeEnabled();
  });

  it.each([
    { name: "the socket frame first", frameFirst: true },
    { name: "the reply first", frameFirst: false },
  ])("the own message is shown once with $name", async ({ frameFirst }) => {
    const reply = pending();
    const own = message(3, 1, "mine");
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    act(() => FakeSocket.last().accept());
    fireEvent.change(input(), { target: { value: "mine" } });
    fireEvent.click(sendButton());
    if (frameFirst) act(() => FakeSocket.last().receive(frame(own)));
    await act(async () => reply.resolve({ body: own }));
    if (!frameFirst) act(() => FakeSocket.last().receive(frame(own)));
    expect(shownBodies()).toEqual(["message 1", "message 2", "mine"]);
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
  });

  it("text typed while the send is under way stays in the input and its draft is kept", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "first" } });
    fireEvent.click(sendButton());
    fireEvent.change(input(), { target: { value: "second thought" } });
    await act(async () => reply.resolve({ body: message(3, 1, "first") }));
    expect(shownBodies()).toEqual(["message 1", "message 2", "first"]);
    expect(input().value).toBe("second thought");
    expect(saveDraft).not.toHaveBeenCalledWith(1, "");
  });

  it.each([
    {
      name: "the backend's error text",
      answer: { status: 403, body: { error: "Not a member" } },
      shown: "Not a member",
    },
    { name: "a status alone", answer: { status: 500, raw: "" }, shown: "HTTP 500" },
    { name: "a failure without a message", answer: { fail: 42 }, shown: "Send failed" },
    { name: "an error whose message is empty", answer: { fail: new Error("") }, shown: "" },
    { name: "a reply without a body", answer: { status: 204 }, shown: "Send failed" },
    { name: "a reply that is no message", answer: { body: { ok: true } }, shown: "Send failed" },
  ])("a send that fails with $name keeps the text and appends nothing", async ({ answer, shown }) => {
    backend.on(SEND_ROUTE, answer);
    renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "keep me" } });
    fireEvent.click(sendButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(input().value).toBe("keep me");
    expect(shownBodies()).toEqual(["message 1", "message 2"]);
    expect(sendButton()).toBeEnabled();
    expect(saveDraft).not.toHaveBeenCalledWith(1, "");
    // Only the history's read mark; nothing for the failed send.
    expect(vi.mocked(markRead).mock.calls).toEqual([[1, 2]]);
  });

  it("a send the backend never answers is aborted at its time limit: the failure shows, the text stays, and a retry goes out", async () => {
    backend.on(SEND_ROUTE, pending().promise, { status: 201, body: message(3, 1, "keep me") });
    renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "keep me" } });
    fireEvent.click(sendButton());
    await act(async () => vi.advanceTimersByTimeAsync(CALL_TIME_LIMIT_MS));
    expect(backend.calls(SEND_ROUTE)[0].signal?.aborted).toBe(true);
    expect(screen.getByRole("alert")).toHaveTextContent(noAnswerText(CALL_TIME_LIMIT_MS));
    expect(input().value).toBe("keep me");
    expect(shownBodies()).toEqual(["message 1", "message 2"]);

    fireEvent.click(sendButton());
    await waitFor(() => expect(shownBodies()).toEqual(["message 1", "message 2", "keep me"]));
    expect(backend.calls(SEND_ROUTE)).toHaveLength(2);
  });

  it("a blank send leaves a shown error; the next real send clears it", async () => {
    backend.on(SEND_ROUTE, { status: 500, body: { error: "Boom" } }, { body: message(3, 1, "again") });
    renderChat();
    fireEvent.change(input(), { target: { value: "again" } });
    fireEvent.click(sendButton());
    await screen.findByText("Boom");
    fireEvent.change(input(), { target: { value: "  " } });
    fireEvent.click(sendButton());
    expect(screen.getByText("Boom")).toBeInTheDocument();
    fireEvent.change(input(), { target: { value: "again" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("a successful send hides the offline note and keeps the cached list", async () => {
    backend.on(historyRoute(1), { fail: new TypeError("Failed to fetch") });
    vi.mocked(loadCachedPage).mockResolvedValue([message(1, 1, "cached")]);
    backend.on(SEND_ROUTE, { body: message(7, 1, "back online") });
    renderChat();
    await screen.findByText("Offline — showing cached messages");
    fireEvent.change(input(), { target: { value: "back online" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(screen.queryByText("Offline — showing cached messages")).toBeNull());
    expect(shownBodies()).toEqual(["cached", "back online"]);
  });

  it("a send answered after a quick switch away does not leave the sent text behind as the channel's draft", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "sent quickly" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    show(random);
    await act(async () => reply.resolve({ body: message(3, 1, "sent quickly") }));
    await act(async () => {});
    act(() => vi.advanceTimersByTime(1000));
    expect(saveDraft).not.toHaveBeenCalledWith(1, "sent quickly");
    expect(markRead).toHaveBeenCalledWith(1, 3);
  });

  it("a reply of a send from the channel that was left changes nothing in the new one", async () => {
    const reply = pending();
    backend.on(SEND_ROUTE, reply.promise);
    vi.mocked(loadDraft).mockImplementation(async (id) => (id === 1 ? "to general" : null));
    const { show } = renderChat();
    await waitFor(() => expect(input().value).toBe("to general"));
    fireEvent.click(sendButton());
    await waitFor(() => expect(sendButton()).toBeDisabled());
    show(random);
    expect(sendButton()).toBeEnabled();
    await historyShown(["in random"]);
    fireEvent.change(input(), { target: { value: "to random" } });
    await act(async () => reply.resolve({ body: message(3, 1, "to general") }));
    expect(shownBodies()).toEqual(["in random"]);
    expect(input().value).toBe("to random");
    expect(markRead).toHaveBeenLastCalledWith(1, 3);
    // The left channel's draft was the text just sent, so it goes.
    await waitFor(() => expect(saveDraft).toHaveBeenCalledWith(1, ""));
  });
});
