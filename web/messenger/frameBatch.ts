// Live messages can arrive by the hundred within one frame; each one drawn on its own would cost a
// render, a layout and a cache write per message.

/** How a batch waits for its flush; answers a cancel. */
export type FrameWait = (run: () => void) => () => void;

// A hidden window gets no animation frames: the timer still flushes, so nothing waits for the
// window to show again (the cache write included).
const LATEST_FLUSH_MS = 100;

/** The next animation frame, or a tenth of a second, whichever comes first. */
export const nextFrame: FrameWait = (run) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
    run();
  };
  const timer = setTimeout(once, LATEST_FLUSH_MS);
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(once) : null;
  return () => {
    done = true;
    clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
  };
};

export interface FrameBatch<T> {
  push: (item: T) => void;
  /** Hands over what is queued now, without waiting. */
  flush: () => void;
  /** Stops waiting; answers what was still queued. */
  cancel: () => T[];
}

/** Collects items and hands them to `flush` together, once per wait. */
export function frameBatch<T>(flush: (items: T[]) => void, wait: FrameWait = nextFrame): FrameBatch<T> {
  let queued: T[] = [];
  let cancelWait: (() => void) | null = null;
  const take = () => {
    const items = queued;
    queued = [];
    cancelWait?.();
    cancelWait = null;
    return items;
  };
  const run = () => {
    const items = take();
    if (items.length > 0) flush(items);
  };
  return {
    push(item) {
      queued.push(item);
      cancelWait ??= wait(run);
    },
    flush: run,
    cancel: take,
  };
}
