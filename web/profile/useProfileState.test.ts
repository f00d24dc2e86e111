// What the hub's profile state joins: a confirmed crop is either an avatar it sends or a banner it hands
// to the edit dialog's draft.
import { act } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { forgetPictures } from "../pictures/testing";
import { baseUser, opened, picked, pickAvatar, pngFile, setup } from "./testing/profileState";

afterEach(() => forgetPictures());

describe("the avatar", () => {
  it("sends the confirmed crop and hands the reply up", async () => {
    const t = setup();
    await pickAvatar(t, picked(pngFile()));
    let confirm!: Promise<void>;
    act(() => {
      confirm = t.state().confirmCrop("data:image/jpeg;base64,QQ");
    });
    expect(t.state().cropRequest).toBeNull();
    expect(t.state().saving).toBe(true);
    expect(t.changes.map((c) => c.patch)).toEqual([{ avatar_url: "data:image/jpeg;base64,QQ" }]);
    const reply = { ...baseUser, avatar_url: "data:image/jpeg;base64,QQ" };
    t.changes[0].reply.resolve(reply);
    await act(() => confirm);
    expect(t.onUserUpdate).toHaveBeenCalledWith(reply);
    expect(t.state().saving).toBe(false);
    expect(t.state().loadedProfile).toBeNull();
  });

  it("shows the fixed text when the avatar save fails without a message", async () => {
    const t = setup();
    await pickAvatar(t, picked(pngFile()));
    let confirm!: Promise<void>;
    act(() => {
      confirm = t.state().confirmCrop("data:image/jpeg;base64,QQ");
    });
    t.changes[0].reply.reject({});
    await act(() => confirm);
    expect(t.state().actionError).toBe("Не удалось загрузить фото");
  });

  it.each([
    ["cancelled", (t: ReturnType<typeof setup>) => act(() => t.state().cancelCrop())],
    ["replaced by another picture", (t: ReturnType<typeof setup>) => pickAvatar(t, picked(pngFile("b.png")))],
  ])("saves nothing for a crop that was %s while Apply ran", async (_name, interrupt) => {
    const t = setup();
    await pickAvatar(t, picked(pngFile()));
    // The dialog holds on to the handler that was current when Apply was pressed.
    const confirmPressed = t.state().confirmCrop;
    await interrupt(t);
    await act(() => confirmPressed("data:image/jpeg;base64,QQ"));
    expect(t.changes).toHaveLength(0);
    expect(t.state().saving).toBe(false);
  });
});

describe("the edit dialog", () => {
  it("puts a confirmed banner crop into the draft and empties the link", async () => {
    const t = await opened({ ...baseUser, banner_url: "https://img.test/b.png" });
    await act(() => t.state().handleBannerFile(pngFile()));
    expect(t.state().cropRequest?.target).toBe("banner");
    await act(() => t.state().confirmCrop("data:image/jpeg;base64,BB"));
    expect(t.state().bannerDraft).toBe("data:image/jpeg;base64,BB");
    expect(t.state().bannerUrlDraft).toBe("");
    expect(t.changes).toHaveLength(0);
    expect(t.state().editOpen).toBe(true);
  });

  it("keeps the drafts when the banner crop is cancelled", async () => {
    const t = await opened({ ...baseUser, banner_url: "https://img.test/b.png" });
    await act(() => t.state().handleBannerFile(pngFile()));
    act(() => t.state().cancelCrop());
    expect(t.state().bannerDraft).toBe("https://img.test/b.png");
    expect(t.state().bannerUrlDraft).toBe("https://img.test/b.png");
  });
});
