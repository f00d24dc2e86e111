import { waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { AccountProfile } from "../api";
import { loginHue } from "../ui";
import { forgetPictures, objectUrlBytes, pictureDataUrl, pngHeader, servePictures } from "../pictures/testing";
import { defaultBannerBackground } from "./banner";
import { baseUser, profileOf, settle, setup } from "./testing/profileState";

afterEach(() => forgetPictures());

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

  it("is painted at once, without reading it again, when the hub comes back", async () => {
    const served = servePictures({ "https://img.test/hub.png": pngHeader(960, 320) });
    const banner = (t: ReturnType<typeof setup>) => String(t.state().heroBackground.backgroundImage);
    const first = setup({ ...baseUser, banner_url: "https://img.test/hub.png" });
    await waitFor(() => expect(banner(first)).toMatch(/^url\("blob:/));
    const painted = banner(first);
    first.hook.unmount();
    for (let visit = 0; visit < 5; visit++) {
      const again = setup({ ...baseUser, banner_url: "https://img.test/hub.png" });
      expect(banner(again)).toBe(painted);
      again.hook.unmount();
      await settle();
    }
    expect(served.fetched).toEqual(["https://img.test/hub.png"]);
  });
});

describe("loading the profile", () => {
  it("counts a profile without achievements as none", async () => {
    const t = setup();
    const profile = profileOf(baseUser);
    delete (profile as Partial<AccountProfile>).achievements;
    t.loads[0].resolve(profile);
    await settle();
    expect(t.state().achievementCount).toBe(0);
    expect(t.state().unlockedCount).toBe(0);
  });
});
