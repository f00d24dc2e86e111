import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { isImeComposing } from "./imeComposition";

describe("isImeComposing", () => {
  it.each([
    { name: "a plain Enter", init: { key: "Enter", keyCode: 13 }, composing: false },
    { name: "Enter while composing", init: { key: "Enter", keyCode: 13, isComposing: true }, composing: true },
    { name: "the Enter that ends a composition in WebKit", init: { key: "Enter", keyCode: 229 }, composing: true },
    { name: "a composition key press", init: { key: "Process", keyCode: 229 }, composing: true },
    { name: "a plain letter", init: { key: "a", keyCode: 65 }, composing: false },
  ])("$name: $composing", ({ init, composing }) => {
    // The same answer for the page's own event and for the view library's wrapper of it.
    const seen = vi.fn();
    const { getByRole } = render(<input onKeyDown={(e) => seen(isImeComposing(e), isImeComposing(e.nativeEvent))} />);
    fireEvent.keyDown(getByRole("textbox"), init);
    expect(seen).toHaveBeenCalledWith(composing, composing);
  });
});
