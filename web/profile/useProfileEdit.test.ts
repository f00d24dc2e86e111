import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { User } from "../api";
import { baseUser, opened, profileOf, setup } from "./testing/profileState";
import type { useProfileState } from "./useProfileState";

describe("the edit dialog", () => {
  /** Starts the save; the running promise is wrapped so awaiting the start does not wait for the reply. */
  function save(t: ReturnType<typeof setup>) {
    let run!: Promise<void>;
    act(() => {
      run = t.state().saveProfileEdit();
    });
    return { run };
  }

  it("fills the drafts from the shown profile", async () => {
    const user = { ...baseUser, bio: "old", banner_url: "preset:rose" };
    const t = await opened(user, profileOf({ ...user, bio: "loaded", banner_url: "https://img.test/b.png" }));
    expect(t.state().editOpen).toBe(true);
    expect(t.state().bioDraft).toBe("loaded");
    expect(t.state().bannerDraft).toBe("https://img.test/b.png");
    expect(t.state().bannerUrlDraft).toBe("https://img.test/b.png");
  });

  const bio250 = "a".repeat(189) + "😀" + "b".repeat(59);
  it.each([
    ["no change", { bio: "same", banner_url: "preset:ocean" }, () => undefined, "nothing"],
    [
      "a bio with spaces at its ends, unchanged",
      { bio: "  padded  ", banner_url: null },
      () => undefined,
      { bio: "padded", banner_url: null },
    ],
    [
      "a link in capitals",
      { bio: null, banner_url: null },
      (s: ReturnType<typeof useProfileState>) => s.onBannerUrlDraftChange("HTTPS://x"),
      "refused",
    ],
    [
      "a link of spaces",
      { bio: null, banner_url: null },
      (s: ReturnType<typeof useProfileState>) => {
        s.onBannerDraftChange("preset:forest");
        s.onBannerUrlDraftChange("   ");
      },
      { bio: null, banner_url: "preset:forest" },
    ],
    [
      "a 250-unit bio with an emoji at the cut",
      { bio: null, banner_url: null },
      (s: ReturnType<typeof useProfileState>) => s.onBioChange(bio250),
      { bio: "a".repeat(189), banner_url: null },
    ],
    [
      "a preset replacing a link",
      { bio: "me", banner_url: "https://img.test/b.png" },
      (s: ReturnType<typeof useProfileState>) => s.onBannerDraftChange("preset:ocean"),
      { bio: "me", banner_url: "preset:ocean" },
    ],
    [
      "a link replacing a preset",
      { bio: "me", banner_url: "preset:ocean" },
      (s: ReturnType<typeof useProfileState>) => s.onBannerUrlDraftChange("  https://img.test/c.png "),
      { bio: "me", banner_url: "https://img.test/c.png" },
    ],
    [
      "the default banner",
      { bio: "me", banner_url: "preset:ocean" },
      (s: ReturnType<typeof useProfileState>) => s.onBannerDraftChange(null),
      { bio: "me", banner_url: null },
    ],
  ])("%s", async (_name, stored, edit, expected) => {
    const t = await opened({ ...baseUser, ...stored });
    act(() => edit(t.state()));
    const { run } = save(t);
    if (expected === "nothing") {
      await act(() => run);
      expect(t.changes).toHaveLength(0);
      expect(t.state().editOpen).toBe(false);
      return;
    }
    if (expected === "refused") {
      await act(() => run);
      expect(t.changes).toHaveLength(0);
      expect(t.state().actionError).toBe("Ссылка должна начинаться с http:// или https://");
      expect(t.state().editOpen).toBe(true);
      expect(t.state().saving).toBe(false);
      return;
    }
    expect(t.changes.map((c) => c.patch)).toEqual([expected]);
    expect(t.state().saving).toBe(true);
    t.changes[0].reply.resolve({ ...baseUser, ...(expected as Partial<User>) });
    await act(() => run);
    expect(t.state().editOpen).toBe(false);
    expect(t.state().saving).toBe(false);
  });

  it("patches the loaded profile with the reply and keeps its other fields", async () => {
    const t = await opened(baseUser, profileOf(baseUser, { messages_sent: 9 }));
    act(() => t.state().onBioChange("new bio"));
    const { run } = save(t);
    t.changes[0].reply.resolve({ ...baseUser, bio: "new bio", display_name: "Srv" });
    await act(() => run);
    expect(t.state().loadedProfile).toMatchObject({ bio: "new bio", display_name: "Srv", messages_sent: 9 });
    expect(t.state().shownBio).toBe("new bio");
  });

  it("keeps the dialog and its drafts open after a failed save", async () => {
    const t = await opened(baseUser);
    act(() => t.state().onBioChange("draft"));
    const { run } = save(t);
    t.changes[0].reply.reject(new Error(""));
    await act(() => run);
    expect(t.state().actionError).toBe("Не удалось сохранить профиль");
    expect(t.state().editOpen).toBe(true);
    expect(t.state().bioDraft).toBe("draft");
  });
});
