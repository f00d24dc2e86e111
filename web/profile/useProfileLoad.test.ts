import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AccountProfile } from "../api";
import { baseUser, profileOf, settle, setup } from "./testing/profileState";
import type { Deferred } from "./testing/profileState";

describe("loading the profile", () => {
  it("adopts the profile and hands a differing merged user up", async () => {
    const t = setup();
    const profile = profileOf({ ...baseUser, display_name: "Ann", bio: "hi" });
    t.loads[0].resolve(profile);
    await settle();
    expect(t.state().loadedProfile).toEqual(profile);
    expect(t.state().unlockedCount).toBe(1);
    expect(t.state().achievementCount).toBe(3);
    expect(t.state().shownBio).toBe("hi");
    expect(t.onUserUpdate).toHaveBeenCalledWith({ ...baseUser, display_name: "Ann", bio: "hi" });
  });

  it("does not hand up a user that did not change", async () => {
    const t = setup();
    t.loads[0].resolve(profileOf(baseUser));
    await settle();
    expect(t.state().loadedProfile).not.toBeNull();
    expect(t.onUserUpdate).not.toHaveBeenCalled();
  });

  it.each([
    ["with a message", new Error("HTTP 500"), "HTTP 500"],
    ["without a message", new Error(""), "Не удалось загрузить профиль"],
    ["that is no error object", "boom", "Не удалось загрузить профиль"],
  ])("shows a failure %s", async (_name, failure, text) => {
    const t = setup();
    t.loads[0].reject(failure);
    await settle();
    expect(t.state().loadError).toBe(text);
    expect(t.state().loadedProfile).toBeNull();
  });

  it.each([
    ["without a body", undefined],
    ["that is a list", [{ login: "ann_lee" }]],
    ["without a login", { display_name: "X", friends_count: 2 }],
    ["with an empty login", { login: "", display_name: "X" }],
  ])("treats a reply %s as a failed load", async (_name, reply) => {
    const t = setup();
    t.loads[0].resolve(reply as unknown as AccountProfile);
    await settle();
    expect(t.state().loadError).toBe("Не удалось загрузить профиль");
    expect(t.state().loadedProfile).toBeNull();
    expect(t.onUserUpdate).not.toHaveBeenCalled();
  });

  it("drops a reply that arrives after unmounting", async () => {
    const t = setup();
    t.hook.unmount();
    t.loads[0].resolve(profileOf({ ...baseUser, display_name: "Other" }));
    await settle();
    expect(t.onUserUpdate).not.toHaveBeenCalled();
  });

  it("drops the first user's reply once another user is shown, and reloads for that one", async () => {
    const t = setup();
    const bob = { ...baseUser, id: 8, login: "bob" };
    t.setProps({ user: bob });
    expect(t.loads).toHaveLength(2);
    t.loads[0].resolve(profileOf({ ...baseUser, display_name: "Ann" }));
    await settle();
    expect(t.state().loadedProfile).toBeNull();
    expect(t.onUserUpdate).not.toHaveBeenCalled();
    t.loads[1].resolve(profileOf({ ...bob, display_name: "Bob" }));
    await settle();
    expect(t.onUserUpdate).toHaveBeenCalledWith({ ...bob, display_name: "Bob" });
  });

  it("does not reload for other changes of the same user", () => {
    const t = setup();
    t.setProps({ user: { ...baseUser, status: "dnd", display_name: "X" } });
    expect(t.loads).toHaveLength(1);
  });

  it("does not undo a change that succeeded while it was under way", async () => {
    const t = setup();
    act(() => t.state().setNameDraft("Ann"));
    let save!: Promise<void>;
    act(() => {
      save = t.state().saveDisplayName();
    });
    const changed = { ...baseUser, display_name: "Ann" };
    t.changes[0].reply.resolve(changed);
    await act(() => save);
    expect(t.onUserUpdate).toHaveBeenLastCalledWith(changed);
    t.setProps({ user: changed });

    // The load was answered before the change reached the backend.
    t.loads[0].resolve(profileOf(baseUser, { messages_sent: 42 }));
    await settle();
    expect(t.onUserUpdate).toHaveBeenCalledTimes(1);
    expect(t.state().loadedProfile?.messages_sent).toBe(42);
    expect(t.state().loadedProfile?.display_name).toBe("Ann");
  });
});

describe("loading the profile again when the backend comes back", () => {
  it.each([
    { name: "a failure", first: (d: Deferred<AccountProfile | undefined>) => d.reject(new Error("Load failed")) },
    { name: "a reply that is no profile", first: (d: Deferred<AccountProfile | undefined>) => d.resolve(undefined) },
    { name: "no answer yet", first: () => undefined },
  ])("after $name it loads again, and its profile replaces the error", async ({ first }) => {
    const t = setup();
    first(t.loads[0]);
    await settle();
    t.setProps({ backendReturns: 1 });
    expect(t.loads).toHaveLength(2);

    const profile = profileOf({ ...baseUser, display_name: "Ann" });
    t.loads[1].resolve(profile);
    await settle();
    expect(t.state().loadError).toBeNull();
    expect(t.state().loadedProfile).toEqual(profile);
    expect(t.onUserUpdate).toHaveBeenCalledWith({ ...baseUser, display_name: "Ann" });
    // The first load's answer, should it come now, is dropped.
    t.loads[0].resolve(profileOf({ ...baseUser, display_name: "Old" }));
    await settle();
    expect(t.state().loadedProfile).toEqual(profile);

    // Loaded: later returns ask nothing.
    t.setProps({ backendReturns: 2 });
    expect(t.loads).toHaveLength(2);
  });

  it("a load that failed again keeps asking at each return, and a new user is loaded whatever came before", async () => {
    const t = setup();
    t.loads[0].reject(new Error("Load failed"));
    await settle();
    t.setProps({ backendReturns: 1 });
    t.loads[1].reject(new Error("HTTP 502"));
    await settle();
    expect(t.state().loadError).toBe("HTTP 502");
    t.setProps({ backendReturns: 2 });
    t.loads[2].resolve(profileOf(baseUser));
    await settle();
    expect(t.loads).toHaveLength(3);

    t.setProps({ user: { ...baseUser, id: 8, login: "bob" } });
    expect(t.loads).toHaveLength(4);
  });
});
