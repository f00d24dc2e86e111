import { afterEach, describe, expect, it } from "vitest";
import { isDragRegionTarget } from "./dragRegion";

afterEach(() => {
  document.body.innerHTML = "";
});

// Mirrors the host's drag script: only a marked element itself, never its child, never a control.
describe("isDragRegionTarget", () => {
  it.each([
    { name: "a marked box", html: '<div data-tarvo-drag-region="true"></div>', drags: true },
    { name: "a mark without a value", html: "<div data-tarvo-drag-region></div>", drags: false },
    { name: 'a mark of "false"', html: '<div data-tarvo-drag-region="false"></div>', drags: false },
    { name: "a child of a marked box", html: '<div data-tarvo-drag-region="true"><span></span></div>', drags: false },
    { name: "a marked button", html: '<button data-tarvo-drag-region="true"></button>', drags: false },
    { name: "a marked link", html: '<a href="#" data-tarvo-drag-region="true"></a>', drags: false },
    { name: "a marked role=button", html: '<div role="button" data-tarvo-drag-region="true"></div>', drags: false },
  ])("$name: $drags", ({ html, drags }) => {
    document.body.innerHTML = html;
    const root = document.body.firstElementChild as Element;
    expect(isDragRegionTarget(root.firstElementChild ?? root)).toBe(drags);
  });
});
