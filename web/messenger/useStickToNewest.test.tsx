import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStickToNewest } from "./useStickToNewest";

// The list's box and content as a browser would lay them out; a resize changes them, then reports.
const box = { width: 1_000, height: 400, content: 2_000 };
let reportResize: () => void = () => undefined;

class FakeResizeObserver {
  constructor(callback: () => void) {
    reportResize = callback;
  }
  observe() {}
  disconnect() {
    reportResize = () => undefined;
  }
}

function List() {
  const list = useRef<HTMLDivElement>(null);
  const onScroll = useStickToNewest(list);
  return <div ref={list} aria-label="Messages" onScroll={onScroll} />;
}

// jsdom lays nothing out: the geometry is the box's from the first render on.
const geometry = {
  clientWidth: { configurable: true, get: () => box.width },
  clientHeight: { configurable: true, get: () => box.height },
  scrollHeight: { configurable: true, get: () => box.content },
};

/** The list, with its first size reported unless `firstReport` is false (a busy page reports it late). */
function renderList({ firstReport = true } = {}) {
  Object.defineProperties(HTMLElement.prototype, geometry);
  render(<List />);
  const list = screen.getByLabelText("Messages");
  if (firstReport) act(() => reportResize());
  return list;
}

/** The window narrows: lines wrap, the content grows; `scrolled` is what the browser does to scrollTop meanwhile. */
function narrow(list: HTMLElement, scrolled?: number) {
  box.width = 700;
  box.content = 2_600;
  if (scrolled !== undefined) {
    list.scrollTop = scrolled;
    fireEvent.scroll(list);
  }
  act(() => reportResize());
}

beforeEach(() => {
  Object.assign(box, { width: 1_000, height: 400, content: 2_000 });
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
});

afterEach(() => {
  vi.unstubAllGlobals();
  for (const name of Object.keys(geometry)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
});

describe("useStickToNewest", () => {
  it.each([
    { name: "at its newest entry", scrollTop: 1_600, after: 2_600 },
    { name: "within a few pixels of it", scrollTop: 1_590, after: 2_600 },
    { name: "scrolled up by the reader", scrollTop: 900, after: 900 },
  ])("a list $name through a narrower window", ({ scrollTop, after }) => {
    const list = renderList();
    list.scrollTop = scrollTop;
    fireEvent.scroll(list);
    narrow(list);
    expect(list.scrollTop).toBe(after);
  });

  it("a scroll the browser makes while the box changes size does not count as the reader's", () => {
    const list = renderList();
    list.scrollTop = 1_600;
    fireEvent.scroll(list);
    narrow(list, 1_650);
    expect(list.scrollTop).toBe(2_600);
  });

  it("a busy page whose first size report comes with the resize, after its scroll event, keeps the list at its newest", () => {
    const list = renderList({ firstReport: false });
    list.scrollTop = 1_600;
    narrow(list, 1_600);
    expect(list.scrollTop).toBe(2_600);
  });

  it("a list scrolled back down to its newest entry follows the next resize again", () => {
    const list = renderList();
    list.scrollTop = 200;
    fireEvent.scroll(list);
    list.scrollTop = 1_600;
    fireEvent.scroll(list);
    box.height = 300;
    act(() => reportResize());
    expect(list.scrollTop).toBe(2_000);
  });
});
