import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BANNER_PRESET_GRADIENTS, BANNER_PRESETS, bannerStyle, defaultBannerBackground } from "./banner";

const ocean = "linear-gradient(180deg, #0369a1 0%, #0f172a 100%)";
const tint = (hue: number) => ({ background: defaultBannerBackground(hue) });
const picture = (url: string) => ({
  backgroundImage: `url("${url}")`,
  backgroundSize: "cover",
  backgroundPosition: "center",
});

describe("bannerStyle", () => {
  it.each([
    [null, tint(200)],
    [undefined, tint(200)],
    ["", tint(200)],
    ["preset:ocean", { background: ocean }],
    ["preset:", tint(200)],
    ["preset:OCEAN", tint(200)],
    ["preset:aurora", tint(200)],
    ["preset:toString", tint(200)],
    ["PRESET:ocean", tint(200)],
    ["https://example.test/b.png", picture("https://example.test/b.png")],
    ["http://127.0.0.1:3001/b.png", picture("http://127.0.0.1:3001/b.png")],
    ["HTTPS://example.test/b.png", tint(200)],
    ["ftp://example.test/b.png", tint(200)],
    ["data:image/png;base64,AAAA", picture("data:image/png;base64,AAAA")],
    ["data:text/html;base64,AAAA", tint(200)],
    ['https://x.test/a"b"c.png', picture("https://x.test/a%22b%22c.png")],
    ["https://x.test/a'b(c).png", picture("https://x.test/a'b(c).png")],
    ["/relative.png", tint(200)],
  ])("%j", (value, expected) => {
    expect(bannerStyle(value, 200)).toEqual(expected);
  });

  it("tints the default by the hue", () => {
    expect(defaultBannerBackground(0)).toBe(
      "radial-gradient(ellipse 70% 120% at 12% 50%, hsl(0 45% 32%) 0%, transparent 58%), " +
        "linear-gradient(180deg, #0f172a 0%, #1e1b4b 100%)",
    );
    expect(bannerStyle(null, 359)).toEqual({ background: defaultBannerBackground(359) });
  });

  it("has a gradient for every preset and nothing else", () => {
    expect(Object.keys(BANNER_PRESET_GRADIENTS)).toEqual(BANNER_PRESETS.map((p) => p.id));
  });

  it("leaves no picture behind when the style switches kinds", () => {
    const Layer = ({ value }: { value: string | null }) => <div data-testid="bg" style={bannerStyle(value, 10)} />;
    const { getByTestId, rerender } = render(<Layer value="https://x.test/one.png" />);
    const element = getByTestId("bg");
    expect(element.style.backgroundImage).toContain("one.png");
    rerender(<Layer value="preset:ocean" />);
    expect(element.style.backgroundImage).not.toContain("one.png");
    expect(element.style.backgroundSize).not.toBe("cover");
    rerender(<Layer value="data:image/jpeg;base64,QQ" />);
    expect(element.style.backgroundImage).toContain("data:image/jpeg;base64,QQ");
    rerender(<Layer value={null} />);
    expect(element.style.backgroundImage).not.toContain("data:image");
    expect(element.style.backgroundImage).toContain("radial-gradient");
  });
});
