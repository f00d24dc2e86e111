import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { act } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "./api/testing";
import type { FakeHost } from "./api/testing";
import { firstScreenMarkup } from "./firstScreenMarkup";
import { mountApp } from "./shell";

// index.html as the build writes it: the static sign-in card in #root, the loading screen in a
// template, and the script that picks between them before the first paint.
const chooser = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "public/first-screen.js"), "utf8");

let host: FakeHost | null;
let root: HTMLElement;
let mounted: Root | null;
let errors: ReturnType<typeof vi.spyOn>;

function staticPage({ desktop }: { desktop: boolean }) {
  // The markup is drawn as the build draws it: inside the host, with nothing stored.
  const stored = [sessionStorage.getItem("tarvo_token"), localStorage.getItem("tarvo_token")];
  sessionStorage.removeItem("tarvo_token");
  localStorage.removeItem("tarvo_token");
  host = installFakeHost();
  const { signedOut, restoring } = firstScreenMarkup();
  if (!desktop) {
    host.remove();
    host = null;
  }
  if (stored[0] !== null) sessionStorage.setItem("tarvo_token", stored[0]);
  if (stored[1] !== null) localStorage.setItem("tarvo_token", stored[1]);
  document.body.innerHTML = `<div id="root">${signedOut}</div><template id="first-screen-restoring">${restoring}</template>`;
  new Function(chooser)();
  root = document.getElementById("root")!;
}

async function mount() {
  await act(async () => {
    mounted = mountApp(root);
  });
}

beforeEach(() => {
  // The backend never answers: a stored session stays on its loading screen.
  vi.stubGlobal(
    "fetch",
    vi.fn(() => new Promise(() => undefined)),
  );
  errors = vi.spyOn(console, "error");
  host = null;
  mounted = null;
});

afterEach(() => {
  act(() => mounted?.unmount());
  host?.remove();
  errors.mockRestore();
  vi.unstubAllGlobals();
  sessionStorage.clear();
  localStorage.clear();
  document.body.innerHTML = "";
});

describe("the static first screen", () => {
  it("inside the host, React takes the sign-in card over: the same nodes, the same markup, no mismatch", async () => {
    staticPage({ desktop: true });
    const card = root.querySelector(".tarvo-panel");
    const login = root.querySelector("input");
    const before = root.innerHTML;
    expect(card).not.toBeNull();
    await mount();
    expect(root.querySelector(".tarvo-panel")).toBe(card);
    expect(root.querySelector("input")).toBe(login);
    expect(root.innerHTML).toBe(before);
    expect(errors).not.toHaveBeenCalled();
  });

  it.each([
    { name: "a token in session storage", session: "t1", local: null, restoring: true },
    { name: "a remembered token in local storage", session: null, local: "t2", restoring: true },
    { name: "nothing stored", session: null, local: null, restoring: false },
    // The API client reads session storage first: an empty token there is no session.
    { name: "an empty token in session storage", session: "", local: "t3", restoring: false },
    // The remember-me box shows the last choice from the first paint on.
    { name: "the remember-me choice kept", session: null, local: null, remember: "true", restoring: false },
  ])("with $name the page starts on the screen the App draws first, and keeps its nodes", async (c) => {
    if (c.session !== null) sessionStorage.setItem("tarvo_token", c.session);
    if (c.local !== null) localStorage.setItem("tarvo_token", c.local);
    if (c.remember !== undefined) localStorage.setItem("tarvo_remember_me", c.remember);
    staticPage({ desktop: true });
    expect(root.textContent?.includes("Загрузка…")).toBe(c.restoring);
    const first = root.querySelector(".app-body-content")!.firstElementChild;
    const before = root.innerHTML;
    await mount();
    expect(root.querySelector(".app-body-content")!.firstElementChild).toBe(first);
    expect(root.innerHTML).toBe(before);
    expect(errors).not.toHaveBeenCalled();
  });

  // The bundle runs after the card's first paint, so typing can begin on the static card.
  it.each([
    { where: "inside the host, where React takes the card over", desktop: true },
    { where: "in a browser, where the App draws afresh", desktop: false },
  ])("what was typed into the card before the App started is what its form holds and sends: $where", async (c) => {
    staticPage({ desktop: c.desktop });
    const typeInto = (css: string, value: string) => {
      root.querySelector<HTMLInputElement>(css)!.value = value;
    };
    typeInto('input[autocomplete="username"]', "alice");
    typeInto('input[type="password"]', "secret-1");
    root.querySelector<HTMLInputElement>(".auth-remember__input")!.checked = true;
    await mount();
    expect(root.querySelector<HTMLInputElement>('input[autocomplete="username"]')!.value).toBe("alice");
    expect(root.querySelector<HTMLInputElement>('input[type="password"]')!.value).toBe("secret-1");
    expect(root.querySelector<HTMLInputElement>(".auth-remember__input")!.checked).toBe(true);
    const submit = root.querySelector<HTMLButtonElement>(".tarvo-btn-primary")!;
    await act(async () => submit.click());
    // An empty form would be refused at once with "Введите логин и пароль"; this one goes to the backend.
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(submit.textContent).toBe("Вход…");
    expect(errors).not.toHaveBeenCalled();
  });

  it("in a browser, whose title bar has no window controls, the App draws afresh over the static card", async () => {
    staticPage({ desktop: false });
    const card = root.querySelector(".tarvo-panel");
    await mount();
    expect(root.querySelector(".tarvo-panel")).not.toBe(card);
    expect(root.querySelector(".tarvo-panel")).not.toBeNull();
    expect(root.querySelector('[aria-label="Управление окном"]')).toBeNull();
    expect(root.querySelectorAll(".app-root")).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("the bundle's start", () => {
  const ENTRY = "/assets/index-entry.js";
  const started = () =>
    Array.from(document.querySelectorAll('script[type="module"]')).map((s) => [
      s.getAttribute("src"),
      s.getAttribute("crossorigin"),
    ]);

  function pageWithPreload({ drawn = true } = {}) {
    vi.useFakeTimers({ toFake: drawn ? ["setTimeout", "requestAnimationFrame"] : ["setTimeout"] });
    // A page that is not drawn gets no frame callbacks at all.
    if (!drawn) vi.stubGlobal("requestAnimationFrame", () => 0);
    document.head.innerHTML = `<link rel="modulepreload" crossorigin href="${ENTRY}" data-tarvo-entry />`;
    staticPage({ desktop: true });
  }

  afterEach(() => {
    vi.useRealTimers();
    document.head.innerHTML = "";
  });

  it("starts the bundle from its preload after the first frame has been drawn, once", () => {
    pageWithPreload();
    expect(started()).toEqual([]);
    // The frame callback runs before the engine paints: the bundle waits for the task after it.
    vi.advanceTimersToNextFrame();
    expect(started()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(started()).toEqual([[`${location.origin}${ENTRY}`, ""]]);
    vi.advanceTimersByTime(5_000);
    vi.advanceTimersToNextFrame();
    expect(started()).toHaveLength(1);
  });

  it("starts the bundle in a page that is never drawn", () => {
    pageWithPreload({ drawn: false });
    vi.advanceTimersByTime(499);
    expect(started()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(started()).toEqual([[`${location.origin}${ENTRY}`, ""]]);
  });

  it("starts nothing in a page without the preload (the development server's, which loads the bundle itself)", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
    staticPage({ desktop: true });
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(5_000);
    expect(started()).toEqual([]);
  });
});
