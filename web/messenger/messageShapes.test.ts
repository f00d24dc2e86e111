import { describe, expect, it } from "vitest";
import { mergeMissed } from "./messageShapes";
import { message } from "./testing/fakeChatBackend";

const ids = (list: readonly { id: number }[]) => list.map((m) => m.id);

describe("mergeMissed", () => {
  it.each([
    { name: "nothing missed", shown: [1, 2, 3], history: [2, 3], merged: [1, 2, 3], added: [] },
    { name: "missed after the shown ones", shown: [1, 2], history: [1, 2, 3, 4], merged: [1, 2, 3, 4], added: [3, 4] },
    {
      name: "missed before a message that came live",
      shown: [1, 2, 6],
      history: [2, 3, 4],
      merged: [1, 2, 3, 4, 6],
      added: [3, 4],
    },
    {
      name: "gaps on both sides",
      shown: [2, 5],
      history: [1, 3, 4, 6],
      merged: [1, 2, 3, 4, 5, 6],
      added: [1, 3, 4, 6],
    },
    { name: "an empty list takes the history", shown: [], history: [1, 2], merged: [1, 2], added: [1, 2] },
    { name: "an id twice in the reply is added once", shown: [1], history: [2, 2], merged: [1, 2], added: [2] },
  ])("$name", ({ shown, history, merged, added }) => {
    const result = mergeMissed(
      shown.map((id) => message(id, 1)),
      history.map((id) => message(id, 1)),
    );
    expect(ids(result.merged)).toEqual(merged);
    expect(ids(result.added)).toEqual(added);
  });

  it("places a missed message of the same time as a shown one by its id", () => {
    const at = (second: number) => `2025-05-01T12:00:0${second}.000Z`;
    const shown = [
      { ...message(1, 1), created_at: at(0) },
      { ...message(5, 1), created_at: at(5) },
    ];
    const missed = [
      { ...message(6, 1), created_at: at(5) },
      { ...message(4, 1), created_at: at(5) },
      { ...message(2, 1), created_at: at(0) },
    ];
    expect(ids(mergeMissed(shown, missed).merged)).toEqual([1, 2, 4, 5, 6]);
  });

  it("answers the very list when nothing is missed", () => {
    const shown = [message(1, 1)];
    expect(mergeMissed(shown, [message(1, 1)]).merged).toBe(shown);
  });
});
