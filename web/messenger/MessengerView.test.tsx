import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Channel, Group } from "../api";
import { MessengerView } from "./MessengerView";
import { channel, channelsRoute, installFakeChatBackend, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";

// The chat has its own tests; here it only shows which channel it was handed and how often it mounted.
const chatMounts = vi.hoisted(() => ({ count: 0 }));
vi.mock("./ChannelChat", () => ({
  ChannelChat: ({ channel: shown }: { channel: Channel }) => {
    useEffect(() => {
      chatMounts.count += 1;
    }, []);
    return <div>chat:{shown.name}</div>;
  },
}));
vi.mock("../voice", () => ({
  VoiceChannelView: ({ channel: shown }: { channel: Channel }) => <div>voice:{shown.name}</div>,
}));

let backend: FakeChatBackend;
const hq: Group = { id: 1, name: "Tarvo HQ", icon_url: null };
const design: Group = { id: 2, name: "Design", icon_url: null };

beforeEach(() => {
  backend = installFakeChatBackend();
  chatMounts.count = 0;
  backend.on(channelsRoute(1), { body: [channel(1, "general"), channel(2, "random"), channel(3, "Lounge", "voice")] });
  backend.on(channelsRoute(2), { body: [channel(4, "ideas")] });
});

const row = (name: string) => screen.getByRole("button", { name: new RegExp(name) });

describe("MessengerView", () => {
  it("starts with no channel open and opens a text channel in the chat and a voice channel in its room", async () => {
    render(<MessengerView api={backend.api} group={hq} />);
    expect(screen.getByText("Select a channel")).toBeInTheDocument();
    await userEvent.click(await screen.findByRole("button", { name: /general/ }));
    expect(screen.getByText("chat:general")).toBeInTheDocument();
    expect(screen.queryByText("Select a channel")).toBeNull();

    await userEvent.click(row("random"));
    expect(screen.getByText("chat:random")).toBeInTheDocument();
    expect(chatMounts.count).toBe(1);

    await userEvent.click(row("Lounge"));
    expect(screen.queryByText(/chat:/)).toBeNull();
    expect(await screen.findByText("voice:Lounge")).toBeInTheDocument();

    await userEvent.click(row("general"));
    expect(screen.getByText("chat:general")).toBeInTheDocument();
    expect(chatMounts.count).toBe(2);
  });

  it("a server change closes the open channel at once and loads the new server's list", async () => {
    const designChannels = pending();
    backend.on(channelsRoute(2), designChannels.promise);
    const view = render(<MessengerView api={backend.api} group={hq} />);
    await userEvent.click(await screen.findByRole("button", { name: /general/ }));

    view.rerender(<MessengerView api={backend.api} group={design} />);
    expect(screen.getByText("Select a channel")).toBeInTheDocument();
    expect(row("general")).toBeDisabled();

    await act(async () => designChannels.resolve({ body: [channel(4, "ideas")] }));
    await userEvent.click(row("ideas"));
    expect(screen.getByText("chat:ideas")).toBeInTheDocument();
  });

  it("the open server handed again keeps the open channel and loads nothing", async () => {
    const view = render(<MessengerView api={backend.api} group={hq} />);
    await userEvent.click(await screen.findByRole("button", { name: /random/ }));
    view.rerender(<MessengerView api={backend.api} group={hq} />);
    await act(async () => {});
    expect(screen.getByText("chat:random")).toBeInTheDocument();
    expect(backend.calls(channelsRoute(1))).toHaveLength(1);
  });

  it("every mount starts without a channel open", async () => {
    const first = render(<MessengerView api={backend.api} group={hq} />);
    await userEvent.click(await screen.findByRole("button", { name: /general/ }));
    first.unmount();
    render(<MessengerView api={backend.api} group={hq} />);
    expect(screen.getByText("Select a channel")).toBeInTheDocument();
    await waitFor(() => expect(backend.calls(channelsRoute(1))).toHaveLength(2));
  });

  it("a server without channels shows the heading alone", async () => {
    backend.on(channelsRoute(2), { body: [] });
    render(<MessengerView api={backend.api} group={design} />);
    await waitFor(() => expect(backend.calls(channelsRoute(2))).toHaveLength(1));
    expect(screen.getByText("Channels")).toBeInTheDocument();
    expect(screen.queryAllByRole("listitem")).toEqual([]);
    expect(screen.getByText("Select a channel")).toBeInTheDocument();
  });
});
