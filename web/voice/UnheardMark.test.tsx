import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DRAW_ALL_LIMIT } from "./drawnRows";
import { RoomParticipantsContext, UNHEARD_SHORT_TEXT, UNHEARD_TEXT, unheardCountText } from "./roomParticipants";
import type { ParticipantTile } from "./roomParticipants";
import { UnheardNotice } from "./UnheardMark";
import { VoiceParticipantList } from "./VoiceParticipantList";

// A participant the room cannot hear all of: the tile's mark is short and whole, its full text is what hover and a
// screen reader get, and the room's top says how many are not heard, since in a crowd their tiles are far below.

const room = (count: number, unheard: (i: number) => boolean): ParticipantTile[] =>
  Array.from({ length: count }, (_, i) => ({
    identity: `p-${i}`,
    name: i === 1 ? "A name long enough to need more than any tile's width ".repeat(4) : `Person ${i}`,
    isSpeaking: false,
    unheard: unheard(i),
  }));

function renderRoom(participants: readonly ParticipantTile[]) {
  return render(
    <RoomParticipantsContext.Provider value={participants}>
      <UnheardNotice />
      <div style={{ overflowY: "auto" }}>
        <VoiceParticipantList />
      </div>
    </RoomParticipantsContext.Provider>,
  );
}

describe("the mark of a participant not heard", () => {
  it.each([
    ["a room whose tiles all show", 12],
    ["a crowded room, drawn row by row", DRAW_ALL_LIMIT + 35],
  ])("in %s: a short mark after the name, the whole text on hover and to a screen reader", (_, size) => {
    renderRoom(room(size, (i) => i === 1 || i === 2));
    const marks = screen.getAllByRole("img", { name: UNHEARD_TEXT });
    expect(marks).toHaveLength(2);
    for (const mark of marks) {
      expect(mark).toHaveAttribute("title", UNHEARD_TEXT);
      expect(mark).toHaveTextContent(UNHEARD_SHORT_TEXT);
      // A long name gives way: the mark neither shrinks nor wraps, and ends its tile.
      expect(mark).toHaveClass("shrink-0", "whitespace-nowrap");
      expect(mark.parentElement!.lastElementChild).toBe(mark);
    }
    expect(marks[0].parentElement).toHaveTextContent(/^⚪A name long enough/);
    expect(marks[1].parentElement).toHaveTextContent(`⚪Person 2${UNHEARD_SHORT_TEXT}`);
  });

  it.each([
    ["nobody marked", () => false, ""],
    ["one marked", (i: number) => i === 5, unheardCountText(1)],
    ["the last 155 of 236 marked", (i: number) => i >= 81, unheardCountText(155)],
  ])("the room's top line with %s", (_, unheard, line) => {
    renderRoom(room(236, unheard));
    expect(screen.getByRole("status")).toHaveTextContent(line === "" ? /^$/ : line);
  });

  it("reads the count the room's line gives in the wording of the mark", () => {
    expect(unheardCountText(3)).toBe("3 not heard: too many voices at once");
  });
});
