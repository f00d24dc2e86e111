import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiClient, Group } from "../../api";
import { pending } from "../../api/testing";
import type { Pending } from "../../api/testing";
import {
  failToDecode,
  forgetPictures,
  holdImageDecodes,
  liveObjectUrls,
  objectUrlBytes,
  pictureDataUrl,
  pngHeader,
  servePictures,
} from "../../pictures/testing";
import { ServerRail } from "./ServerRail";
import { serverHue, serverLetter } from "./serverBadge";

afterEach(() => forgetPictures());

beforeEach(() => {
  servePictures({
    "http://127.0.0.1/icon.png": pngHeader(64, 64),
    "http://127.0.0.1/other.png": pngHeader(128, 64),
    "http://127.0.0.1/huge.png": pngHeader(20000, 20000),
    "http://127.0.0.1/broken.png": pngHeader(300, 300),
    "http://127.0.0.1/nested.svg": new TextEncoder().encode(
      '<svg width="28" height="28"><image href="huge.png"/></svg>',
    ),
  });
  failToDecode(pngHeader(300, 300));
});

afterEach(() => {
  vi.useRealTimers();
});

/** The bytes the button's picture is shown from. */
async function shownBytes(button: HTMLElement): Promise<number[] | null> {
  const src = await waitFor(
    () => button.querySelector("img")?.getAttribute("src") ?? Promise.reject(new Error("no picture")),
  );
  return objectUrlBytes(src);
}

function fakeApi(reply: Promise<unknown>): ApiClient {
  return { getGroups: vi.fn(() => reply) } as unknown as ApiClient;
}

async function renderRail(reply: unknown, props: Partial<Parameters<typeof ServerRail>[0]> = {}) {
  const onSelect = vi.fn();
  const api = fakeApi(reply instanceof Error ? Promise.reject(reply) : Promise.resolve(reply));
  render(<ServerRail api={api} selectedId={null} onSelect={onSelect} {...props} />);
  await act(async () => undefined);
  return { onSelect, api };
}

const rail = () => within(screen.getByRole("navigation", { name: "Серверы" }));

describe("server badges", () => {
  it.each([
    [1, 47],
    [8, 16],
    [23, 1],
    [0, 0],
  ])("id %i gets hue %i", (id, hue) => expect(serverHue(id)).toBe(hue));

  it.each([
    ["  alpha", "A"],
    ["   ", "?"],
    ["", "?"],
    ["ßeta", "SS"],
    ["ёлка", "Ё"],
  ])("name %j shows %j", (name, letter) => expect(serverLetter(name)).toBe(letter));
});

describe("ServerRail", () => {
  const servers: Group[] = [
    { id: 1, name: "One", icon_url: null },
    { id: 8, name: "   ", icon_url: "" },
    { id: 23, name: "With icon", icon_url: "http://127.0.0.1/icon.png" },
  ];

  it("lists servers in reply order with letters, hues and icons, then the disabled add button", async () => {
    await renderRail(servers);
    const buttons = rail().getAllByRole("button");
    expect(buttons.map((b) => b.getAttribute("aria-label"))).toEqual(["One", "   ", "With icon", "Добавить сервер"]);
    expect(buttons.map((b) => b.getAttribute("title"))).toEqual(["One", "   ", "With icon", "Добавить сервер"]);

    const letter = buttons[0].querySelector(".side-server-letter");
    expect(letter).toHaveTextContent("O");
    expect(letter).toHaveStyle({ background: "hsl(47 45% 38%)" });
    const blank = buttons[1].querySelector(".side-server-letter");
    expect(blank).toHaveTextContent("?");
    expect(buttons[1]).toHaveAttribute("title", "   ");
    expect(buttons[2].querySelector(".side-server-letter")).toBeNull();
    await waitFor(() => expect(buttons[2].querySelector("img.side-server-img")).not.toBeNull());
    // Drawn at the rail's square, not at the picture's own size.
    expect(await shownBytes(buttons[2])).toEqual(Array.from(pngHeader(28, 28)));

    const add = buttons[3];
    expect(add).toBeDisabled();
    expect(add).toHaveAttribute("title", "Добавить сервер");
  });

  it("a picture that fails to load shows the letter, until the server gets another address", async () => {
    const onSelect = vi.fn();
    const view = render(<ServerRail api={fakeApi(Promise.resolve(servers))} selectedId={null} onSelect={onSelect} />);
    await act(async () => undefined);
    const withIcon = () => rail().getByRole("button", { name: "With icon" });
    const picture = await waitFor(() => withIcon().querySelector("img") ?? Promise.reject(new Error("no picture yet")));
    if (!picture) throw new Error("no picture");
    fireEvent.error(picture);
    expect(withIcon().querySelector("img")).toBeNull();
    expect(withIcon().querySelector(".side-server-letter")).toHaveTextContent("W");

    const moved = servers.map((s) => (s.id === 23 ? { ...s, icon_url: "http://127.0.0.1/other.png" } : s));
    view.rerender(<ServerRail api={fakeApi(Promise.resolve(moved))} selectedId={null} onSelect={onSelect} />);
    await waitFor(async () => expect(await shownBytes(withIcon())).toEqual(Array.from(pngHeader(56, 28))));
  });

  it("shows its letters until the copies are made, and the copies at once when it comes back", async () => {
    const fetches = vi.mocked(fetch);
    const letDecode = holdImageDecodes();
    const first = render(<ServerRail api={fakeApi(Promise.resolve(servers))} selectedId={null} onSelect={vi.fn()} />);
    await act(async () => undefined);
    const withIcon = () => rail().getByRole("button", { name: "With icon" });
    await waitFor(() => expect(liveObjectUrls().size).toBe(1));
    expect(withIcon().querySelector("img")).toBeNull();
    expect(withIcon().querySelector(".side-server-letter")).toHaveTextContent("W");
    letDecode();
    await waitFor(() => expect(withIcon().querySelector("img")).not.toBeNull());
    expect(withIcon().querySelector(".side-server-letter")).toBeNull();
    first.unmount();
    const again = render(<ServerRail api={fakeApi(Promise.resolve(servers))} selectedId={null} onSelect={vi.fn()} />);
    await act(async () => undefined);
    const src = withIcon().querySelector("img")?.getAttribute("src") ?? null;
    expect(await objectUrlBytes(src)).toEqual(Array.from(pngHeader(28, 28)));
    expect(fetches.mock.calls.filter(([url]) => url === "http://127.0.0.1/icon.png")).toHaveLength(1);
    again.unmount();
  });

  it.each([
    { name: "a link", icon: "http://127.0.0.1/huge.png" },
    { name: "a data URL", icon: pictureDataUrl(pngHeader(20000, 20000)) },
    { name: "an SVG link that says it is small", icon: "http://127.0.0.1/nested.svg" },
    { name: "a link the page may not read", icon: "http://elsewhere.test/icon.png" },
    { name: "a sound header over a body the engine cannot draw", icon: "http://127.0.0.1/broken.png" },
  ])("an icon refused ($name) shows the letter and never reaches an img", async ({ icon }) => {
    const seen: string[] = [];
    const observer = new MutationObserver(() =>
      document.querySelectorAll("img").forEach((img) => seen.push(img.getAttribute("src") ?? "")),
    );
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    await renderRail([{ id: 23, name: "huge", icon_url: icon }]);
    const button = rail().getByRole("button", { name: "huge" });
    await waitFor(() => expect(button.querySelector(".side-server-letter")).toHaveTextContent("H"));
    observer.disconnect();
    expect(button.querySelector("img")).toBeNull();
    expect(seen).toEqual([]);
  });

  it("marks the selected server and reports every click, also on the selected one", async () => {
    const user = userEvent.setup();
    const { onSelect } = await renderRail(servers, { selectedId: 8 });
    const selected = rail().getByTitle("   ", { normalizer: (t) => t });
    expect(selected).toHaveClass("side-server-btn--active");
    expect(selected).toHaveAttribute("aria-current", "true");
    expect(rail().getByRole("button", { name: "One" })).not.toHaveAttribute("aria-current");
    await user.click(selected);
    expect(onSelect).toHaveBeenCalledWith(servers[1]);
    await user.click(rail().getByRole("button", { name: "Добавить сервер" }));
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "a failure", reply: new Error("HTTP 500") },
    { name: "an empty reply", reply: undefined },
    { name: "an object", reply: { groups: [] } },
    { name: "a text", reply: "nope" },
  ])("shows only the add button after $name", async ({ reply }) => {
    await renderRail(reply, { autoSelectFirst: true });
    expect(
      rail()
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Добавить сервер"]);
  });

  it.each([
    { name: "selects the first server", auto: true, selectedId: null, calls: [[servers[0]]] },
    { name: "leaves an existing selection", auto: true, selectedId: 23, calls: [] },
    { name: "does nothing without the flag", auto: false, selectedId: null, calls: [] },
  ])("automatic choice $name", async ({ auto, selectedId, calls }) => {
    const { onSelect } = await renderRail(servers, { autoSelectFirst: auto, selectedId });
    expect(onSelect.mock.calls).toEqual(calls);
  });

  it.each([
    { name: "a failure", first: (d: Pending<unknown>) => d.reject(new TypeError("Load failed")) },
    { name: "a reply that is no list", first: (d: Pending<unknown>) => d.resolve({ groups: [] }) },
    { name: "no answer yet", first: () => undefined },
  ])("after $name, a return of the backend asks for the list again, once it has come no more", async ({ first }) => {
    const answers: Pending<unknown>[] = [];
    const api = {
      getGroups: vi.fn(() => {
        const answer = pending<unknown>();
        answers.push(answer);
        return answer.promise;
      }),
    } as unknown as ApiClient;
    const onSelect = vi.fn();
    const view = render(<ServerRail api={api} selectedId={null} onSelect={onSelect} autoSelectFirst />);
    await act(async () => first(answers[0]));

    view.rerender(<ServerRail api={api} selectedId={null} onSelect={onSelect} autoSelectFirst backendReturns={1} />);
    expect(answers).toHaveLength(2);
    await act(async () => answers[1].resolve(servers));
    expect(rail().getAllByRole("button")).toHaveLength(4);
    expect(onSelect.mock.calls).toEqual([[servers[0]]]);
    // The first request's answer, should it come now, is dropped.
    await act(async () => answers[0].resolve([]));
    expect(rail().getAllByRole("button")).toHaveLength(4);

    view.rerender(<ServerRail api={api} selectedId={null} onSelect={onSelect} autoSelectFirst backendReturns={2} />);
    expect(answers).toHaveLength(2);
  });

  it("drops a reply that arrives after it was removed", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const api = fakeApi(new Promise((r) => (answer = r)));
    const onSelect = vi.fn();
    const { unmount } = render(<ServerRail api={api} selectedId={null} onSelect={onSelect} autoSelectFirst />);
    unmount();
    await act(async () => answer(servers));
    expect(onSelect).not.toHaveBeenCalled();
  });
});
