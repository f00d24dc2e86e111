import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../api/testing";
import type { FakeHost } from "../api/testing";
import { startsWindowDrag } from "./startsWindowDrag";

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  host = null;
  document.body.innerHTML = "";
});

// Mirrors the host's drag script: only a primary press on a marked element itself, never on a control.
describe("startsWindowDrag", () => {
  it.each([
    { name: "a marked box", html: '<div data-tarvo-drag-region="true"></div>', button: 0, desktop: true, drags: true },
    { name: "a marked box, right button", html: '<div data-tarvo-drag-region="true"></div>', button: 2, desktop: true, drags: false },
    { name: "a marked box outside the host", html: '<div data-tarvo-drag-region="true"></div>', button: 0, desktop: false, drags: false },
    { name: "a mark without a value", html: "<div data-tarvo-drag-region></div>", button: 0, desktop: true, drags: false },
    { name: 'a mark of "false"', html: '<div data-tarvo-drag-region="false"></div>', button: 0, desktop: true, drags: false },
    { name: "a child of a marked box", html: '<div data-tarvo-drag-region="true"><span></span></div>', button: 0, desktop: true, drags: false },
    { name: "a marked button", html: '<button data-tarvo-drag-region="true"></button>', button: 0, desktop: true, drags: false },
    { name: "a marked link", html: '<a href="#" data-tarvo-drag-region="true"></a>', button: 0, desktop: true, drags: false },
    { name: "a marked role=button", html: '<div role="button" data-tarvo-drag-region="true"></div>', button: 0, desktop: true, drags: false },
  ])("$name: $drags", ({ html, button, desktop, drags }) => {
    if (desktop) host = installFakeHost();
    document.body.innerHTML = html;
    const root = document.body.firstElementChild as Element;
    const target = root.firstElementChild ?? root;
    let seen: boolean | null = null;
    document.addEventListener("mousedown", (event) => (seen = startsWindowDrag(event)), { once: true });
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
    expect(seen).toBe(drags);
  });
});
