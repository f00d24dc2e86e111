import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { API_UNAVAILABLE_TEXT, ApiClient, INVALID_JSON_TEXT } from "../api";
import type { Channel } from "../api";
import { ChannelList } from "./ChannelList";
import { channel, channelsRoute, installFakeChatBackend, pending } from "./testing/fakeChatBackend";
import type { FakeChatBackend } from "./testing/fakeChatBackend";

let backend: FakeChatBackend;

beforeEach(() => {
  backend = installFakeChatBackend();
});

function rows(): HTMLButtonElement[] {
  return within(screen.getByRole("list")).queryAllByRole("button") as HTMLButtonElement[];
}

function rowTexts(): string[] {
  return rows().map((row) => row.textContent ?? "");
}

function renderList(
  groupId: number,
  onSelect = vi.fn<(c: Channel | null) => void>(),
  selectedId: number | null = null,
) {
  const view = render(<ChannelList api={backend.api} groupId={groupId} selectedId={selectedId} onSelect={onSelect} />);
  return {
    onSelect,
    rerender: (nextGroup: number, nextSelected: number | null = null, api = backend.api) =>
      view.rerender(<ChannelList api={api} groupId={nextGroup} selectedId={nextSelected} onSelect={onSelect} />),
  };
}

describe("ChannelList", () => {
  it("shows the server's channels in the answer's order with their marks, and reports a clicked row", async () => {
    const odd = { id: 9, name: "untyped" } as Channel;
    const list = [channel(2, "random"), channel(3, "Lounge", "voice"), channel(1, "general"), odd];
    backend.on(channelsRoute(1), { body: list });
    const { onSelect } = renderList(1);

    expect(onSelect).toHaveBeenCalledWith(null);
    await waitFor(() => expect(rowTexts()).toEqual(["#random", "🎤Lounge", "#general", "#untyped"]));
    expect(screen.getByText("Channels")).toBeInTheDocument();

    await userEvent.click(screen.getByText("Lounge"));
    expect(onSelect).toHaveBeenLastCalledWith(list[1]);
  });

  it("highlights the selected row only", async () => {
    backend.on(channelsRoute(1), { body: [channel(1, "general"), channel(2, "random")] });
    renderList(1, vi.fn(), 2);
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(rows()[1]).toHaveClass("bg-sky-500/25", "text-white");
    expect(rows()[0]).not.toHaveClass("bg-sky-500/25");
    expect(rows()[0]).toHaveClass("text-slate-300");
  });

  it.each([
    {
      name: "the backend's error text",
      answer: { status: 403, body: { error: "Not a member" } },
      shown: "Not a member",
    },
    { name: "a status without a body", answer: { status: 502, raw: "" }, shown: "HTTP 502" },
    {
      name: "a web page",
      answer: { raw: "<!doctype html><p>hi</p>", contentType: "text/html" },
      shown: API_UNAVAILABLE_TEXT,
    },
    { name: "a success that is no JSON", answer: { raw: "not json" }, shown: INVALID_JSON_TEXT },
    { name: "a network failure", answer: { fail: new TypeError("Failed to fetch") }, shown: "Failed to fetch" },
    { name: "a failure that is no error object", answer: { fail: "offline" }, shown: "Failed to load channels" },
  ])("a failed load shows $name", async ({ answer, shown }) => {
    backend.on(channelsRoute(1), answer);
    renderList(1);
    expect(await screen.findByText(shown)).toHaveClass("text-red-300");
    expect(rows()).toEqual([]);
  });

  it("a failure with an empty message shows no error line", async () => {
    backend.on(channelsRoute(1), { fail: new Error("") });
    const { container } = render(<ChannelList api={backend.api} groupId={1} selectedId={null} onSelect={vi.fn()} />);
    await act(async () => {});
    expect(container.querySelector("p")).toBeNull();
  });

  it.each([
    { name: "204", answer: { status: 204 } },
    { name: "an empty body", answer: { raw: "" } },
    { name: "an object", answer: { body: { channels: [] } } },
    { name: "null", answer: { body: null } },
  ])("an answer that is no list ($name) reads as no channels", async ({ answer }) => {
    backend.on(channelsRoute(1), answer);
    renderList(1);
    await waitFor(() => expect(backend.calls(channelsRoute(1))).toHaveLength(1));
    await act(async () => {});
    expect(rows()).toEqual([]);
    expect(screen.getByText("Channels")).toBeInTheDocument();
  });

  it("drops the answer and the failure of a load that a server change has overtaken", async () => {
    const slowSuccess = pending();
    const slowFailure = pending();
    backend.on(channelsRoute(1), slowSuccess.promise);
    backend.on(channelsRoute(2), slowFailure.promise);
    backend.on(channelsRoute(3), { body: [channel(30, "third")] });
    const { rerender } = renderList(1);
    rerender(2);
    rerender(3);
    await waitFor(() => expect(rowTexts()).toEqual(["#third"]));

    await act(async () => {
      slowSuccess.resolve({ body: [channel(10, "first")] });
      slowFailure.resolve({ status: 500, body: { error: "late failure" } });
    });
    expect(rowTexts()).toEqual(["#third"]);
    expect(screen.queryByText("late failure")).toBeNull();
  });

  it("keeps the previous server's rows in sight but not clickable until the new list arrives", async () => {
    const next = pending();
    backend.on(channelsRoute(1), { body: [channel(1, "general")] });
    backend.on(channelsRoute(2), next.promise);
    const { onSelect, rerender } = renderList(1, vi.fn(), 1);
    await waitFor(() => expect(rows()[0]).toBeEnabled());

    rerender(2);
    expect(onSelect).toHaveBeenLastCalledWith(null);
    expect(rowTexts()).toEqual(["#general"]);
    expect(rows()[0]).toBeDisabled();
    expect(rows()[0]).not.toHaveClass("bg-sky-500/25");
    await userEvent.click(rows()[0]);
    expect(onSelect).toHaveBeenLastCalledWith(null);

    await act(async () => next.resolve({ body: [channel(4, "ideas")] }));
    expect(rowTexts()).toEqual(["#ideas"]);
    expect(rows()[0]).toBeEnabled();
  });

  it("after a server change whose load fails, the previous server's channels are gone", async () => {
    backend.on(channelsRoute(1), { body: [channel(1, "general")] });
    backend.on(channelsRoute(2), { status: 500, body: { error: "Internal server error" } });
    const { rerender } = renderList(1);
    await waitFor(() => expect(rows()).toHaveLength(1));
    rerender(2);
    await screen.findByText("Internal server error");
    expect(rows()).toEqual([]);
  });

  it("a failed reload of the same server keeps its rows usable", async () => {
    backend.on(channelsRoute(1), { body: [channel(1, "general")] }, { status: 500, body: { error: "flaky" } });
    const { rerender } = renderList(1);
    await waitFor(() => expect(rows()).toHaveLength(1));
    // A new client for the same server, as the App root makes after a token change.
    rerender(1, null, new ApiClient({ baseUrl: backend.api.baseUrl, getToken: backend.api.getToken }));
    await screen.findByText("flaky");
    expect(rowTexts()).toEqual(["#general"]);
    expect(rows()[0]).toBeEnabled();
  });

  it("keeps the error line after a later load for another server succeeds, and replaces it on the next failure", async () => {
    backend.on(channelsRoute(1), { status: 500, body: { error: "first failure" } });
    backend.on(channelsRoute(2), { body: [channel(4, "ideas")] });
    backend.on(channelsRoute(3), { status: 404, body: { error: "Group not found" } });
    const { rerender } = renderList(1);
    await screen.findByText("first failure");
    rerender(2);
    await waitFor(() => expect(rowTexts()).toEqual(["#ideas"]));
    expect(screen.getByText("first failure")).toBeInTheDocument();
    rerender(3);
    await screen.findByText("Group not found");
    expect(screen.queryByText("first failure")).toBeNull();
  });
});
