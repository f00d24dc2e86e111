import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pending } from "../api/testing";
import type { Pending } from "../api/testing";
import type { AccountProfile, ApiClient, ProfilePatch, User } from "../api";
import { defaultBannerBackground } from "./banner";
import { loginHue } from "../ui";
import { forgetPictures, objectUrlBytes, pictureDataUrl, pngHeader, servePictures, wholePng } from "../ui/testing";
import { useProfileState } from "./useProfileState";
import type { PickedFiles, ProfileStateProps } from "./useProfileState";

afterEach(() => forgetPictures());

type Deferred<T> = Pending<T>;
const deferred = <T>() => pending<T>();

/** An API client whose every call waits until the test settles it. */
function fakeApi() {
  const loads: Deferred<AccountProfile | undefined>[] = [];
  const changes: { patch: ProfilePatch; reply: Deferred<User | undefined> }[] = [];
  const api = {
    getAccountProfile: vi.fn(() => {
      const d = deferred<AccountProfile | undefined>();
      loads.push(d);
      return d.promise;
    }),
    updateAccountProfile: vi.fn((patch: ProfilePatch) => {
      const reply = deferred<User | undefined>();
      changes.push({ patch, reply });
      return reply.promise;
    }),
  };
  return { api: api as unknown as ApiClient, loads, changes };
}

const baseUser: User = {
  id: 7,
  login: "ann_lee",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

function profileOf(user: User, extra: Partial<AccountProfile> = {}): AccountProfile {
  const { id: _id, ...fields } = user;
  return {
    ...fields,
    registered_at: "2025-01-02T10:00:00.000Z",
    messages_sent: 3,
    friends_count: 1,
    achievements: [
      { id: "a", icon: "💬", title: "A", description: "a", unlocked_at: "2025-02-01T00:00:00.000Z" },
      { id: "b", icon: "🤝", title: "B", description: "b", unlocked_at: null },
      { id: "c", icon: "🗣️", title: "C", description: "c", unlocked_at: "" },
    ],
    ...extra,
  };
}

function setup(user: User = baseUser) {
  const fake = fakeApi();
  const onUserUpdate = vi.fn<(user: User) => void>();
  let currentProps: ProfileStateProps = { user, api: fake.api, onUserUpdate };
  const hook = renderHook((props: ProfileStateProps) => useProfileState(props), { initialProps: currentProps });
  const setProps = (next: Partial<ProfileStateProps>) => {
    currentProps = { ...currentProps, ...next };
    hook.rerender(currentProps);
  };
  return { ...fake, onUserUpdate, hook, state: () => hook.result.current, setProps };
}

/** Lets every settled promise run its continuations inside act. */
const settle = () => act(async () => {});

describe("the banner picture", () => {
  const fallback = { background: defaultBannerBackground(loginHue(baseUser.login)) };

  it.each([
    { name: "a link of 16000 x 9000", banner: "https://img.test/wide.png" },
    { name: "a data URL of 20000 x 20000", banner: pictureDataUrl(pngHeader(20000, 20000), "image/jpeg") },
  ])("$name paints the default banner, never the picture", async ({ banner }) => {
    const served = servePictures({ "https://img.test/wide.png": pngHeader(16000, 9000) });
    const t = setup({ ...baseUser, banner_url: banner });
    expect(t.state().heroBackground).toEqual(fallback);
    if (!banner.startsWith("data:")) await waitFor(() => expect(served.fetched).toEqual([banner]));
    await settle();
    expect(t.state().heroBackground).toEqual(fallback);
  });

  it("a link of sane size is painted once its size is known", async () => {
    servePictures({ "https://img.test/ok.png": pngHeader(960, 320) });
    const t = setup({ ...baseUser, banner_url: "https://img.test/ok.png" });
    expect(t.state().heroBackground).toEqual(fallback);
    const painted = await waitFor(
      () =>
        /^url\("(blob:[^"]+)"\)$/.exec(String(t.state().heroBackground.backgroundImage))?.[1] ??
        Promise.reject(new Error("no picture")),
    );
    expect(await objectUrlBytes(painted)).toEqual(Array.from(pngHeader(960, 320)));
  });
});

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

  it("counts a profile without achievements as none", async () => {
    const t = setup();
    const profile = profileOf(baseUser);
    delete (profile as Partial<AccountProfile>).achievements;
    t.loads[0].resolve(profile);
    await settle();
    expect(t.state().achievementCount).toBe(0);
    expect(t.state().unlockedCount).toBe(0);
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

const pngFile = (name = "a.png") => new File([wholePng(2, 2)], name, { type: "image/png" });
const picked = (file?: File): PickedFiles => ({ files: file ? [file] : [], value: "C:\\fakepath\\a.png" });

async function pickAvatar(t: ReturnType<typeof setup>, input: PickedFiles) {
  await act(() => t.state().handleAvatarFile(input));
}

describe("the avatar", () => {
  it("opens the crop for the same file chosen twice", async () => {
    const t = setup();
    const file = pngFile();
    const input = picked(file);
    await pickAvatar(t, input);
    expect(input.value).toBe("");
    expect(t.state().cropRequest).toEqual({ target: "avatar", imageSrc: pictureDataUrl(wholePng(2, 2)) });
    act(() => t.state().cancelCrop());
    expect(t.state().cropRequest).toBeNull();
    const again = picked(file);
    await pickAvatar(t, again);
    expect(again.value).toBe("");
    expect(t.state().cropRequest?.target).toBe("avatar");
  });

  it("does nothing when no file was chosen", async () => {
    const t = setup();
    const input = picked();
    await pickAvatar(t, input);
    expect(t.state().cropRequest).toBeNull();
    expect(t.state().actionError).toBeNull();
  });

  it.each([
    [
      "a file over 8 MiB",
      Object.defineProperty(pngFile(), "size", { value: 8388609 }),
      "Файл слишком большой (макс. 8 МБ)",
    ],
    ["a file that is no picture", new File(["%PDF"], "a.pdf", { type: "application/pdf" }), "Выберите изображение"],
    [
      "a JPEG cut off part-way",
      new File([Uint8Array.from([0xff, 0xd8, 0xff, 0xdb, 0, 0x43, 0])], "a.jpg", { type: "image/jpeg" }),
      "Не удалось обработать изображение",
    ],
    [
      "a picture of 20000 x 20000 pixels",
      new File([wholePng(20000, 20000)], "a.png", { type: "image/png" }),
      "Изображение слишком большое (макс. 36 мегапикселей)",
    ],
  ])("refuses %s without opening the crop", async (_name, file, text) => {
    const t = setup();
    await pickAvatar(t, picked(file));
    expect(t.state().actionError).toBe(text);
    expect(t.state().cropRequest).toBeNull();
  });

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
  async function opened(user: User, profile?: AccountProfile) {
    const t = setup(user);
    if (profile) {
      t.loads[0].resolve(profile);
      await settle();
    }
    act(() => t.state().openProfileEdit());
    return t;
  }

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

  it("shows the banner read failure", async () => {
    const t = await opened(baseUser);
    await act(() => t.state().handleBannerFile(new File(["x"], "x.txt", { type: "text/plain" })));
    expect(t.state().actionError).toBe("Выберите изображение");
    expect(t.state().cropRequest).toBeNull();
  });
});
