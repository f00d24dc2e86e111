import { afterEach, describe, expect, it, vi } from "vitest";
import { frameBatch, nextFrame } from "./frameBatch";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("frameBatch", () => {
  function manualWait() {
    const waits: Array<{ run: () => void; cancelled: boolean }> = [];
    const wait = (run: () => void) => {
      const entry = { run, cancelled: false };
      waits.push(entry);
      return () => {
        entry.cancelled = true;
      };
    };
    return { waits, wait };
  }

  it("hands over everything pushed before the wait ends, in order, and waits again only for new items", () => {
    const { waits, wait } = manualWait();
    const flushed: number[][] = [];
    const batch = frameBatch<number>((items) => flushed.push(items), wait);
    batch.push(1);
    batch.push(2);
    batch.push(3);
    expect(waits).toHaveLength(1);
    waits[0].run();
    batch.push(4);
    expect(waits).toHaveLength(2);
    waits[1].run();
    expect(flushed).toEqual([[1, 2, 3], [4]]);
  });

  it("cancel stops the wait and answers what was queued; nothing is handed over after it", () => {
    const { waits, wait } = manualWait();
    const flush = vi.fn();
    const batch = frameBatch<string>(flush, wait);
    batch.push("a");
    expect(batch.cancel()).toEqual(["a"]);
    expect(waits[0].cancelled).toBe(true);
    expect(batch.cancel()).toEqual([]);
    expect(flush).not.toHaveBeenCalled();
  });
});

describe("nextFrame", () => {
  it("runs once on the frame and drops its timer", () => {
    vi.useFakeTimers();
    let frame: FrameRequestCallback | null = null;
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => ((frame = cb), 1));
    vi.stubGlobal("cancelAnimationFrame", vi.fn());
    const run = vi.fn();
    nextFrame(run);
    frame!(0);
    vi.advanceTimersByTime(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("runs by the timer when no frame comes (a hidden window), and only once", () => {
    vi.useFakeTimers();
    const cancelFrame = vi.fn();
    vi.stubGlobal("requestAnimationFrame", () => 7);
    vi.stubGlobal("cancelAnimationFrame", cancelFrame);
    const run = vi.fn();
    nextFrame(run);
    vi.advanceTimersByTime(99);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(cancelFrame).toHaveBeenCalledWith(7);
  });

  it("a cancelled wait never runs", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    nextFrame(run)();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
  });
});
