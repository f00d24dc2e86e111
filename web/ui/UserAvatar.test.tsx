import { fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "../api";
import { loginHue } from "./loginHue";
import { pictureCopyNow } from "../pictures";
import { UserAvatar } from "./UserAvatar";
import { installFakeHost } from "../api/testing";
import {
  failToDecode,
  forgetPictures,
  holdImageDecodes,
  liveObjectUrls,
  objectUrlBytes,
  pictureDataUrl,
  pngHeader,
  servePictures,
} from "../pictures/testing";

afterEach(() => forgetPictures());

/** The bytes the avatar's picture is shown from, once it is a picture. */
async function shownBytes(container: HTMLElement): Promise<number[] | null> {
  const src = await waitFor(
    () => container.querySelector("img")?.getAttribute("src") ?? Promise.reject(new Error("no picture")),
  );
  return objectUrlBytes(src);
}

const base: User = {
  id: 1,
  login: "abc",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

describe("loginHue", () => {
  it.each([
    ["", 0],
    ["a", 209],
    ["abc", 318],
    ["иван", 207],
    ["я", 31],
    ["😀", (0xd83d * 17 + 0xde00 * 17) % 360],
  ])("%j gives %i", (login, hue) => expect(loginHue(login)).toBe(hue));

  it("depends only on the code units, not their order", () => {
    expect(loginHue("ab")).toBe(loginHue("ba"));
  });
});

describe("UserAvatar", () => {
  it.each([
    { name: "Cyrillic display name", user: { display_name: "Анна Петрова" }, text: "АП" },
    { name: "login with a dot", user: { login: "ivan.petrov" }, text: "IP" },
    { name: "blank display name", user: { display_name: "  ", login: "maria_k" }, text: "MK" },
    { name: "separators only", user: { login: "__" }, text: "?" },
  ])("letters for $name", ({ user, text }) => {
    const { container } = render(<UserAvatar user={{ ...base, ...user }} />);
    const letters = container.querySelector("span.user-avatar");
    expect(letters).toHaveTextContent(text);
    expect(letters).toHaveAttribute("aria-hidden", "true");
  });

  it("colours the letters by the login", () => {
    const { container } = render(<UserAvatar user={base} />);
    expect(container.querySelector("span.user-avatar")).toHaveStyle({ background: "hsl(318 55% 42%)" });
  });

  it("falls back to letters when the picture fails and tries a new source again", async () => {
    servePictures({ "http://x/a.png": pngHeader(64, 64), "http://x/b.png": pngHeader(32, 32) });
    const { container, rerender } = render(<UserAvatar user={{ ...base, avatar_url: "http://x/a.png" }} />);
    expect(container.querySelector("span.user-avatar")).toHaveTextContent("AB");
    expect(await shownBytes(container)).toEqual(Array.from(pngHeader(64, 64)));
    fireEvent.error(container.querySelector("img") as HTMLImageElement);
    expect(container.querySelector("img")).toBeNull();
    rerender(<UserAvatar user={{ ...base, avatar_url: "http://x/a.png" }} />);
    expect(container.querySelector("img")).toBeNull();
    rerender(<UserAvatar user={{ ...base, avatar_url: "http://x/b.png" }} />);
    expect(await shownBytes(container)).toEqual(Array.from(pngHeader(32, 32)));
  });

  it.each([
    { name: "a data URL", huge: pictureDataUrl(pngHeader(20000, 20000)), sane: pictureDataUrl(pngHeader(256, 256)) },
    { name: "a link", huge: "http://x/huge.png", sane: "http://x/sane.png" },
  ])(
    "a picture over the pixel cap, as $name, shows the letters; one of sane size the picture",
    async ({ huge, sane }) => {
      servePictures({ "http://x/huge.png": pngHeader(20000, 20000), "http://x/sane.png": pngHeader(256, 256) });
      const { container, rerender } = render(<UserAvatar user={{ ...base, avatar_url: sane }} />);
      // Drawn at the largest size an avatar is shown, the profile's 96 x 96.
      expect(await shownBytes(container)).toEqual(Array.from(pngHeader(96, 96)));
      rerender(<UserAvatar user={{ ...base, avatar_url: huge }} />);
      expect(container.querySelector("img")).toBeNull();
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(container.querySelector("img")).toBeNull();
      expect(container.querySelector("span.user-avatar")).toHaveTextContent("AB");
    },
  );

  it.each([
    { name: "a link", url: "http://x/broken.png" },
    { name: "a data URL", url: pictureDataUrl(pngHeader(256, 256)) },
  ])(
    "a picture whose header is sound and whose body does not decode, as $name, shows the initials",
    async ({ url }) => {
      servePictures({ "http://x/broken.png": pngHeader(256, 256), "http://x/sane.png": pngHeader(48, 48) });
      failToDecode(pngHeader(256, 256));
      const { container, rerender } = render(<UserAvatar user={{ ...base, avatar_url: "http://x/sane.png" }} />);
      expect(await shownBytes(container)).toEqual(Array.from(pngHeader(48, 48)));
      rerender(<UserAvatar user={{ ...base, avatar_url: url }} />);
      // The initials show while the picture is checked too: wait for its verdict.
      await waitFor(() => expect(pictureCopyNow(url, { width: 96, height: 96 })?.verdict).toBe("refused"));
      expect(container.querySelector("img")).toBeNull();
      expect(container.querySelector("span.user-avatar")).toHaveTextContent("AB");
    },
  );

  it("is drawn sharp for a screen of two device pixels to a CSS pixel", async () => {
    vi.stubGlobal("devicePixelRatio", 2);
    servePictures({ "http://x/large.png": pngHeader(1000, 500) });
    const { container } = render(<UserAvatar user={{ ...base, avatar_url: "http://x/large.png" }} />);
    // Covers the 96 x 96 box at twice its pixels: 192 high, the width kept in proportion.
    expect(await shownBytes(container)).toEqual(Array.from(pngHeader(384, 192)));
  });

  it("in the desktop window, shows the initials until the host's copy is decoded, never an empty frame", async () => {
    vi.stubGlobal("devicePixelRatio", 1);
    const host = installFakeHost();
    try {
      const copy = Uint8Array.from([0x89, 0x50, 0x4e, 0x47]);
      host.answer("picture_copy", {
        bytes: btoa(String.fromCharCode(...copy)),
        type: "image/png",
        width: 96,
        height: 96,
      });
      const letDecode = holdImageDecodes();
      const seen: string[] = [];
      const observer = new MutationObserver(() =>
        seen.push(container.querySelector("img") !== null ? "picture" : (container.textContent ?? "")),
      );
      const { container } = render(<UserAvatar user={{ ...base, avatar_url: "https://x/a.png" }} showStatus={false} />);
      observer.observe(container, { subtree: true, childList: true, characterData: true });
      await waitFor(() => expect(liveObjectUrls().size).toBe(1));
      expect(container.querySelector("img")).toBeNull();
      expect(container).toHaveTextContent("AB");
      letDecode();
      expect(await shownBytes(container)).toEqual(Array.from(copy));
      observer.disconnect();
      expect(seen.filter((state) => state !== "AB" && state !== "picture")).toEqual([]);
      expect(host.invoke).toHaveBeenCalledWith("picture_copy", { url: "https://x/a.png", width: 96, height: 96 });
    } finally {
      host.remove();
    }
  });

  it("an empty src overrides the user's picture", () => {
    const { container } = render(<UserAvatar user={{ ...base, avatar_url: "http://x/a.png" }} src="" />);
    expect(container.querySelector("img")).toBeNull();
  });

  it.each([
    {
      name: "dnd",
      props: { user: { ...base, status: "dnd" as const } },
      dot: "user-status-dot--dnd",
      title: "Не беспокоить",
    },
    {
      name: "unknown status",
      props: { user: { ...base, status: "away" as unknown as User["status"] } },
      dot: "user-status-dot--away",
      title: "В сети",
    },
    {
      name: "status prop",
      props: { user: base, status: "invisible" as const },
      dot: "user-status-dot--invisible",
      title: "Невидимый",
    },
  ])("dot for $name", ({ props, dot, title }) => {
    const { container } = render(<UserAvatar {...props} />);
    const el = container.querySelector(".user-status-dot");
    expect(el).toHaveClass(dot);
    expect(el).toHaveAttribute("title", title);
    expect(container.firstElementChild).toHaveClass("user-avatar-wrap");
  });

  it.each([
    { name: "null status", props: { user: { ...base, status: null as unknown as User["status"] } } },
    { name: "empty status", props: { user: { ...base, status: "" as unknown as User["status"] } } },
    { name: "showStatus off", props: { user: base, showStatus: false } },
  ])("no wrapper and no dot for $name", ({ props }) => {
    const { container } = render(<UserAvatar {...props} />);
    expect(container.querySelector(".user-status-dot")).toBeNull();
    expect(container.firstElementChild).toHaveClass("user-avatar");
  });

  it("puts className on the avatar, and the large wrapper follows user-avatar--lg", () => {
    const { container } = render(<UserAvatar user={base} className="hub-x user-avatar--lgx" square />);
    const wrap = container.firstElementChild;
    expect(wrap).toHaveClass("user-avatar-wrap", "user-avatar-wrap--lg");
    expect(wrap).not.toHaveClass("hub-x");
    expect(wrap?.firstElementChild?.className).toBe("user-avatar user-avatar--square hub-x user-avatar--lgx");
  });
});
