import { useLayoutEffect, useState } from "react";
import type { RefObject } from "react";

// A crowded room would cost the page a tile per participant: tens of thousands of tiles block it for
// seconds on every update and lay out for as long. Past this many participants only the rows on screen
// and a few around them are drawn; the space of the others stays, so the list scrolls as if all were there.
export const DRAW_ALL_LIMIT = 200;

// Rows drawn above and below the visible part, so a scroll by a few rows shows tiles at once.
export const OVERSCAN_ROWS = 6;
// One row of one-line tiles with the gap below it, until a drawn row has been measured.
const ESTIMATED_PITCH = 56;
// The grid's narrowest layout, where the page has no layout to read.
const FALLBACK_COLUMNS = 2;

/** Which rows of the grid are drawn: rows `first` up to `end` (not included). */
export interface DrawnRows {
  first: number;
  end: number;
  columns: number;
  /** One row's height with the gap below it, in pixels. */
  pitch: number;
}

/** The rows to draw for a visible stretch `top`..`top + height` of a grid of `rowCount` rows, in pixels from its top. */
export function rowsInView(
  rowCount: number,
  pitch: number,
  top: number,
  height: number,
): Pick<DrawnRows, "first" | "end"> {
  const first = Math.min(rowCount, Math.max(0, Math.floor(top / pitch) - OVERSCAN_ROWS));
  const end = Math.min(rowCount, Math.max(first, Math.ceil((top + height) / pitch) + OVERSCAN_ROWS));
  return { first, end };
}

/** The nearest ancestor that scrolls; the parent when none says so. */
function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return element.parentElement;
}

function columnsOf(grid: HTMLElement): number {
  const template = getComputedStyle(grid).gridTemplateColumns;
  const columns = template && template !== "none" ? template.trim().split(/\s+/).length : 0;
  return columns > 0 ? columns : FALLBACK_COLUMNS;
}

function pitchOf(grid: HTMLElement): number {
  const tile = grid.firstElementChild;
  const height = tile ? tile.getBoundingClientRect().height : 0;
  if (!(height > 0)) return ESTIMATED_PITCH;
  return height + (parseFloat(getComputedStyle(grid).rowGap) || 0);
}

const sameRows = (a: DrawnRows, b: DrawnRows) =>
  a.first === b.first && a.end === b.end && a.columns === b.columns && a.pitch === b.pitch;

/** The rows of `count` tiles in the grid that are in view of its scrolling ancestor, as laid out now. */
function measureRows(grid: HTMLElement | null, count: number): DrawnRows | null {
  const scroller = grid && scrollerOf(grid);
  if (!grid || !scroller) return null;
  const columns = columnsOf(grid);
  const pitch = pitchOf(grid);
  const top = scroller.getBoundingClientRect().top + scroller.clientTop - grid.getBoundingClientRect().top;
  return { ...rowsInView(Math.ceil(count / columns), pitch, top, scroller.clientHeight), columns, pitch };
}

/**
 * The rows of `count` tiles in the grid that are on screen or near it, followed through scrolling and
 * resizing while `windowed` holds. The grid's tiles must be one line high each, so every row has the
 * measured height.
 */
export function useDrawnRows(grid: RefObject<HTMLElement | null>, count: number, windowed: boolean): DrawnRows {
  const [rows, setRows] = useState<DrawnRows>(() => ({
    ...rowsInView(Math.ceil(count / FALLBACK_COLUMNS), ESTIMATED_PITCH, 0, 0),
    columns: FALLBACK_COLUMNS,
    pitch: ESTIMATED_PITCH,
  }));

  // Once the tiles are drawn, and whenever the count changes: the measured rows replace the estimate.
  useLayoutEffect(() => {
    if (!windowed || !grid.current) return;
    const next = measureRows(grid.current, count);
    // Layout read before paint: the drawn rows must match the list's size before it shows.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (next && !sameRows(rows, next)) setRows(next);
  }, [grid, windowed, count, rows]);

  useLayoutEffect(() => {
    const scroller = windowed && grid.current ? scrollerOf(grid.current) : null;
    if (!scroller) return;
    const follow = () => {
      const next = measureRows(grid.current, count);
      if (next) setRows((current) => (sameRows(current, next) ? current : next));
    };
    scroller.addEventListener("scroll", follow, { passive: true });
    window.addEventListener("resize", follow);
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(follow);
    resized?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", follow);
      window.removeEventListener("resize", follow);
      resized?.disconnect();
    };
  }, [grid, windowed, count]);

  return rows;
}
