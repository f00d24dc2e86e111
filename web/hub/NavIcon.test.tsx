import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { NavIcon } from "./NavIcon";
import { feedNavIcon, friendsNavIcon } from "./navIcons";

describe("NavIcon", () => {
  it.each([
    { id: "feed", picture: true },
    { id: "friends", picture: true },
    { id: "support", picture: false },
    { id: "profile", picture: false },
    // Names every object has must not count as pictures.
    { id: "constructor", picture: false },
    { id: "toString", picture: false },
  ])("$id: picture $picture", ({ id, picture }) => {
    const { container } = render(<NavIcon id={id} fallback="?" />);
    if (picture) {
      const img = container.querySelector("img");
      expect(img).toHaveClass("hub-nav-item-img");
      expect(img).toHaveAttribute("alt", "");
      expect(img?.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
      expect(container.childNodes).toHaveLength(1);
    } else {
      // The text alone, with no element around it.
      expect(container.innerHTML).toBe("?");
    }
  });
});

describe("nav pictures", () => {
  it.each([
    ["feed", feedNavIcon],
    ["friends", friendsNavIcon],
  ])("%s is a 24 x 24 RGBA PNG", (_, url) => {
    const bytes = Uint8Array.from(atob(url.replace(/^data:image\/png;base64,/, "")), (c) => c.charCodeAt(0));
    const header = new DataView(bytes.buffer, 16, 10);
    expect([...bytes.slice(1, 4)].map((b) => String.fromCharCode(b)).join("")).toBe("PNG");
    expect([header.getUint32(0), header.getUint32(4), header.getUint8(8), header.getUint8(9)]).toEqual([24, 24, 8, 6]);
  });
});
