import { screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FakeSocket, historyRoute, message } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";
import { eachChatCase, general, historyShown, renderChat } from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

let backend: FakeChatBackend;

eachChatCase((started) => {
  backend = started;
});

describe("ChannelChat", () => {
  it("a renamed channel keeps its list and socket; only the header changes", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    show({ ...general, name: "renamed" });
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("#renamed");
    expect(backend.calls(historyRoute(1))).toHaveLength(1);
    expect(FakeSocket.made).toHaveLength(1);
  });

  it("renders a message body as text, never as markup", async () => {
    const hostile = '<img src="x" onerror="window.hit=1"><b>bold</b>';
    backend.on(historyRoute(1), { body: [message(1, 1, hostile)] });
    const { container } = renderChat();
    await historyShown([hostile]);
    expect(container.querySelector("article img, article b")).toBeNull();
  });
});
