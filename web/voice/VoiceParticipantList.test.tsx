import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DRAW_ALL_LIMIT, OVERSCAN_ROWS, rowsInView } from "./drawnRows";
import { RoomParticipantsContext, UNHEARD_TEXT } from "./roomParticipants";
import type { ParticipantTile } from "./roomParticipants";
import { VoiceParticipantList } from "./VoiceParticipantList";

// The list is shared by the window's room and a browser's: it reads the participants from the room
// container's context, and a crowded room must not cost the page a tile per participant.

const crowd = (count: number, speaking: (i: number) => boolean = () => false): ParticipantTile[] =>
  Array.from({ length: count }, (_, i) =>
    i === 0
      ? { identity: "alice", name: "Алиса", isSpeaking: speaking(0) }
      : { identity: `guest-${i}`, name: `Guest ${i}`, isSpeaking: speaking(i) },
  );

// jsdom has no layout: a 440 px high list area that scrolls, tiles 44 px high in two columns (the
// grid's narrowest), no gap. The grid's top moves up as the area scrolls.
const VIEW_HEIGHT = 440;
const TILE_HEIGHT = 44;
const rect = (top: number, height: number) => ({ top, height, bottom: top + height, left: 0, right: 0 }) as DOMRect;

function renderList(participants: readonly ParticipantTile[]) {
  const view = render(
    <RoomParticipantsContext.Provider value={participants}>
      <div className="flex-1 overflow-y-auto" data-testid="scroller" style={{ overflowY: "auto" }}>
        <VoiceParticipantList />
      </div>
    </RoomParticipantsContext.Provider>,
  );
  const scroller = view.getByTestId("scroller");
  let scrolled = 0;
  Object.defineProperty(scroller, "clientHeight", { configurable: true, value: VIEW_HEIGHT });
  Object.defineProperty(scroller, "scrollTop", { configurable: true, get: () => scrolled });
  const grid = scroller.firstElementChild as HTMLElement;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this === scroller) return rect(0, VIEW_HEIGHT);
    if (this === grid) return rect(-scrolled, 0);
    return rect(0, this.classList.contains("tarvo-panel") ? TILE_HEIGHT : 0);
  });
  const scrollTo = (top: number) =>
    act(() => {
      scrolled = top;
      scroller.dispatchEvent(new Event("scroll"));
    });
  // The list area gets its height once laid out; the list follows it.
  act(() => window.dispatchEvent(new Event("resize")));
  const update = (next: readonly ParticipantTile[]) =>
    view.rerender(
      <RoomParticipantsContext.Provider value={next}>
        <div className="flex-1 overflow-y-auto" data-testid="scroller" style={{ overflowY: "auto" }}>
          <VoiceParticipantList />
        </div>
      </RoomParticipantsContext.Provider>,
    );
  return { grid, scrollTo, update };
}

const tileTexts = () => Array.from(document.querySelectorAll(".tarvo-panel")).map((t) => t.textContent);

describe("rows in view", () => {
  it.each([
    ["the top of the list", 1000, 0, 440, 0, 10 + OVERSCAN_ROWS],
    ["the middle", 1000, 44 * 500, 440, 500 - OVERSCAN_ROWS, 510 + OVERSCAN_ROWS],
    ["a row cut at the top", 1000, 44 * 500 + 20, 440, 500 - OVERSCAN_ROWS, 511 + OVERSCAN_ROWS],
    ["the end", 1000, 44 * 990, 440, 990 - OVERSCAN_ROWS, 1000],
    ["past the end", 1000, 44 * 5000, 440, 1000, 1000],
    ["the list below the visible part", 1000, -800, 440, 0, 0],
    ["no visible height yet", 1000, 0, 0, 0, OVERSCAN_ROWS],
    ["no rows", 0, 0, 440, 0, 0],
  ])("at %s", (_, rowCount, top, height, first, end) => {
    expect(rowsInView(rowCount, 44, top, height)).toEqual({ first, end });
  });
});

describe("the participant list of a crowded room", () => {
  const VISIBLE_ROWS = VIEW_HEIGHT / TILE_HEIGHT;

  it("draws only the rows in view, the user first, and keeps the space of all the others", () => {
    const { grid } = renderList(crowd(80_000));
    const drawnRows = VISIBLE_ROWS + OVERSCAN_ROWS;
    expect(tileTexts()).toHaveLength(drawnRows * 2);
    expect(tileTexts()[0]).toBe("⚪Алиса");
    expect(tileTexts().at(-1)).toBe(`⚪Guest ${drawnRows * 2 - 1}`);
    expect(grid.style.paddingTop).toBe("0px");
    expect(grid.style.paddingBottom).toBe(`${(40_000 - drawnRows) * TILE_HEIGHT}px`);
  });

  it("follows the scroll, to the last participant at the end", () => {
    const { grid, scrollTo } = renderList(crowd(80_001));
    scrollTo(1000 * TILE_HEIGHT);
    const firstRow = 1000 - OVERSCAN_ROWS;
    expect(tileTexts()[0]).toBe(`⚪Guest ${firstRow * 2}`);
    expect(tileTexts()).toHaveLength((VISIBLE_ROWS + 2 * OVERSCAN_ROWS) * 2);
    expect(grid.style.paddingTop).toBe(`${firstRow * TILE_HEIGHT}px`);

    // 80,001 participants fill 40,001 rows: the last row holds the last participant alone.
    scrollTo(40_001 * TILE_HEIGHT - VIEW_HEIGHT);
    expect(tileTexts().at(-1)).toBe("⚪Guest 80000");
    expect(grid.style.paddingBottom).toBe("0px");
    expect(tileTexts()).not.toContain("⚪Алиса");
  });

  it("shows who speaks in the drawn rows as the reports come", () => {
    const { update } = renderList(crowd(80_000));
    act(() => update(crowd(80_000, (i) => i === 3 || i === 70_000)));
    expect(tileTexts().slice(0, 5)).toEqual(["⚪Алиса", "⚪Guest 1", "⚪Guest 2", "🟢Guest 3", "⚪Guest 4"]);
  });

  it("draws every tile again, with names free to wrap, once the room is small", () => {
    const { grid, update } = renderList(crowd(80_000));
    act(() => update(crowd(3)));
    expect(tileTexts()).toEqual(["⚪Алиса", "⚪Guest 1", "⚪Guest 2"]);
    expect([grid.style.paddingTop, grid.style.paddingBottom]).toEqual(["", ""]);
    expect(document.querySelector(".truncate")).toBeNull();
  });

  it("draws every tile of a room up to the limit", () => {
    renderList(crowd(DRAW_ALL_LIMIT));
    expect(tileTexts()).toHaveLength(DRAW_ALL_LIMIT);
    expect(tileTexts().at(-1)).toBe(`⚪Guest ${DRAW_ALL_LIMIT - 1}`);
  });
});

describe("a name cut for room", () => {
  const LONG_NAME = "Александра Константиновна Преображенская-Длинноимённая из совета старейшин";
  const withLongName = (count: number, unheard: boolean): ParticipantTile[] =>
    crowd(count).map((p, i) => (i === 1 ? { ...p, name: LONG_NAME, unheard } : p));

  describe.each([
    ["a room whose tiles all show, names wrapping", 12, "break-words"],
    ["a crowded room, each name on one line", DRAW_ALL_LIMIT + 1, "truncate"],
  ])("in %s", (_, size, nameClass) => {
    it.each([
      ["not marked", false, LONG_NAME],
      ["marked", true, `${LONG_NAME}, ${UNHEARD_TEXT}`],
    ])("the tile, %s, gives the whole name on hover and to a screen reader", (_, unheard, accessibleName) => {
      renderList(withLongName(size, unheard));
      const tile = screen.getByRole("listitem", { name: accessibleName });
      expect(tile).toHaveAttribute("title", LONG_NAME);
      expect(tile.children[1]).toHaveClass(nameClass);
      expect(screen.getByRole("listitem", { name: "Guest 2" })).toHaveAttribute("title", "Guest 2");
    });
  });

  it("gives no empty title or name to the user's tile before the connection names it", () => {
    renderList([{ identity: "", isSpeaking: false }, ...crowd(3).slice(1)]);
    const own = screen.getAllByRole("listitem")[0];
    expect(own).not.toHaveAttribute("title");
    expect(own).not.toHaveAttribute("aria-label");
  });
});
