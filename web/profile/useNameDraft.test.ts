import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { baseUser, setup } from "./testing/profileState";
import type { Deferred } from "./testing/profileState";

describe("saving the display name", () => {
  // The name field's placeholder, and what it shows with no stored name, is the prettified login.
  it.each([
    [null, "", "nothing"],
    [null, "  Ann ", "Ann"],
    [null, "Bob", "Bob"],
    [null, "Ann Lee", "Ann Lee"],
    ["Ann", "", null],
    ["Ann", "  Ann ", "nothing"],
    ["Ann", "Bob", "Bob"],
    ["Ann", "Ann Lee", "Ann Lee"],
  ])("stored %j, typed %j -> %j", async (stored, typed, sent) => {
    const user = { ...baseUser, display_name: stored };
    const t = setup(user);
    act(() => t.state().setNameDraft(typed));
    let save!: Promise<void>;
    act(() => {
      save = t.state().saveDisplayName();
    });
    if (sent === "nothing") {
      await act(() => save);
      expect(t.changes).toHaveLength(0);
      expect(t.state().saving).toBe(false);
      expect(t.state().nameDraft).toBe(typed);
      return;
    }
    expect(t.changes.map((c) => c.patch)).toEqual([{ display_name: sent }]);
    expect(t.state().saving).toBe(true);
    const reply = { ...user, display_name: sent };
    t.changes[0].reply.resolve(reply);
    await act(() => save);
    expect(t.onUserUpdate).toHaveBeenCalledWith(reply);
    expect(t.state().saving).toBe(false);
    expect(t.state().nameDraft).toBe(sent ?? "Ann Lee");
  });

  it("fills the field from the user and resets it on every new user value", () => {
    const t = setup();
    expect(t.state().nameDraft).toBe("Ann Lee");
    act(() => t.state().setNameDraft("unsaved"));
    t.setProps({ user: { ...baseUser, status: "idle" } });
    expect(t.state().nameDraft).toBe("Ann Lee");
    t.setProps({ user: { ...baseUser, display_name: " Spaced " } });
    expect(t.state().nameDraft).toBe(" Spaced ");
  });

  it.each([
    ["the backend's text", (d: Deferred<unknown>) => d.reject(new Error("Name taken")), "Name taken"],
    ["the fixed text without a message", (d: Deferred<unknown>) => d.reject(new Error("")), "Не удалось сохранить имя"],
    [
      "the fixed text for a reply without a body",
      (d: Deferred<unknown>) => d.resolve(undefined),
      "Не удалось сохранить имя",
    ],
    [
      "the fixed text for a reply that is no user",
      (d: Deferred<unknown>) => d.resolve("ok"),
      "Не удалось сохранить имя",
    ],
  ])("shows %s and keeps the typed name", async (_name, outcome, text) => {
    const t = setup();
    act(() => t.state().setNameDraft("Bob"));
    let save!: Promise<void>;
    act(() => {
      save = t.state().saveDisplayName();
    });
    outcome(t.changes[0].reply as Deferred<unknown>);
    await act(() => save);
    expect(t.state().actionError).toBe(text);
    expect(t.state().nameDraft).toBe("Bob");
    expect(t.state().saving).toBe(false);
    expect(t.onUserUpdate).not.toHaveBeenCalled();
  });
});
