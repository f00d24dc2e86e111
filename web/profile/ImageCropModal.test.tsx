import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { pending } from "../api/testing";
import type { Pending } from "../api/testing";
import type { ImageCropModalProps } from "./ImageCropModal";
import { ImageCropModal } from "./ImageCropModal";

// The widget stands in as a probe: it shows what the dialog hands it and reports an area on demand.
vi.mock("react-easy-crop", () => ({
  default: (props: {
    image: string;
    zoom: number;
    crop: { x: number; y: number };
    aspect: number;
    cropShape: string;
    minZoom: number;
    maxZoom: number;
    onCropChange: (p: { x: number; y: number }) => void;
    onCropComplete: (a: unknown, p: { x: number; y: number; width: number; height: number }) => void;
  }) => (
    <div
      data-testid="widget"
      data-image={props.image}
      data-zoom={props.zoom}
      data-crop={JSON.stringify(props.crop)}
      data-aspect={props.aspect}
      data-shape={props.cropShape}
      data-range={`${props.minZoom}-${props.maxZoom}`}
    >
      <button type="button" onClick={() => props.onCropComplete({}, { x: 1, y: 2, width: 30, height: 30 })}>
        report
      </button>
      <button type="button" onClick={() => props.onCropChange({ x: 5, y: -4 })}>
        drag
      </button>
    </div>
  ),
}));

type Deferred = Pending<string>;
const deferred = () => pending<string>();

function setup(overrides: Partial<ImageCropModalProps> = {}) {
  const crops: Deferred[] = [];
  const props: ImageCropModalProps = {
    open: true,
    title: "Обрезка аватара",
    imageSrc: "data:image/png;base64,one",
    aspect: 1,
    cropShape: "round",
    cropToDataUrl: vi.fn(() => {
      const d = deferred();
      crops.push(d);
      return d.promise;
    }),
    onConfirm: vi.fn(),
    onCancel: vi.fn(),
    ...overrides,
  };
  const view = render(<ImageCropModal {...props} />);
  const rerender = (next: Partial<ImageCropModalProps>) => {
    Object.assign(props, next);
    view.rerender(<ImageCropModal {...props} />);
  };
  return { props, crops, rerender };
}

const apply = () => screen.getByRole("button", { name: /Применить|Обработка…/ });
const slider = () => screen.getByRole("slider", { name: "Масштаб" }) as HTMLInputElement;
const widget = () => screen.getByTestId("widget");

describe("ImageCropModal", () => {
  it("renders nothing while closed", () => {
    setup({ open: false });
    expect(document.body.innerHTML).toBe("<div></div>");
  });

  it.each([
    ["avatar", { cropShape: "round" as const, wide: false, aspect: 1 }, true, false],
    ["banner", { cropShape: "rect" as const, wide: true, aspect: 3 }, false, true],
  ])("draws the %s configuration", (_name, config, round, wide) => {
    setup(config);
    expect(screen.getByRole("dialog", { name: "Обрезка аватара" })).toHaveClass("hub-modal");
    expect(screen.getByRole("dialog").classList.contains("hub-modal--wide")).toBe(wide);
    expect(document.querySelector(".hub-crop-area")?.classList.contains("hub-crop-area--round")).toBe(round);
    expect(widget().dataset).toMatchObject({ aspect: String(config.aspect), shape: config.cropShape, range: "1-3" });
    expect([slider().min, slider().max, slider().step]).toEqual(["1", "3", "0.01"]);
  });

  it("enables Apply only once the widget reported an area, then crops that area and hands the result on", async () => {
    const t = setup();
    expect(apply()).toBeDisabled();
    fireEvent.click(screen.getByText("report"));
    expect(apply()).toBeEnabled();
    fireEvent.click(apply());
    expect(t.props.cropToDataUrl).toHaveBeenCalledWith("data:image/png;base64,one", {
      x: 1,
      y: 2,
      width: 30,
      height: 30,
    });
    expect(apply()).toHaveTextContent("Обработка…");
    expect(apply()).toBeDisabled();
    expect(slider()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Отмена" })).toBeDisabled();
    await act(async () => t.crops[0].resolve("data:image/jpeg;base64,R"));
    expect(t.props.onConfirm).toHaveBeenCalledWith("data:image/jpeg;base64,R");
    // The owner closes it; until then it stays busy.
    expect(apply()).toHaveTextContent("Обработка…");
  });

  it.each([
    [
      "the crop's own message",
      (t: ReturnType<typeof setup>) => t.crops[0].reject(new Error("Изображение слишком большое после сжатия")),
      "Изображение слишком большое после сжатия",
    ],
    [
      "the fixed text for a failure without one",
      (t: ReturnType<typeof setup>) => t.crops[0].reject("nope"),
      "Не удалось обработать изображение",
    ],
  ])("shows %s and lets Apply run again with the same framing", async (_name, fail, text) => {
    const t = setup();
    fireEvent.click(screen.getByText("report"));
    fireEvent.change(slider(), { target: { value: "2.5" } });
    fireEvent.click(screen.getByText("drag"));
    fireEvent.click(apply());
    await act(async () => fail(t));
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(apply()).toBeEnabled();
    expect(screen.getByRole("button", { name: "Отмена" })).toBeEnabled();
    expect(widget().dataset.zoom).toBe("2.5");
    expect(widget().dataset.crop).toBe('{"x":5,"y":-4}');
    fireEvent.click(apply());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(t.props.cropToDataUrl).toHaveBeenCalledTimes(2);
  });

  it("shows a failure of the owner's handler", async () => {
    const t = setup({ onConfirm: () => Promise.reject(new Error("HTTP 413")) });
    fireEvent.click(screen.getByText("report"));
    fireEvent.click(apply());
    await act(async () => t.crops[0].resolve("data:image/jpeg;base64,R"));
    expect(screen.getByRole("alert")).toHaveTextContent("HTTP 413");
  });

  it.each([
    [
      "a reopening",
      (t: ReturnType<typeof setup>) => {
        t.rerender({ open: false });
        t.rerender({ open: true });
      },
    ],
    ["a new picture", (t: ReturnType<typeof setup>) => t.rerender({ imageSrc: "data:image/png;base64,two" })],
  ])("starts afresh on %s", async (_name, change) => {
    const t = setup();
    fireEvent.click(screen.getByText("report"));
    fireEvent.change(slider(), { target: { value: "2" } });
    fireEvent.click(apply());
    await act(async () => t.crops[0].reject(new Error("boom")));
    change(t);
    expect(widget().dataset.zoom).toBe("1");
    expect(widget().dataset.crop).toBe('{"x":0,"y":0}');
    expect(screen.queryByRole("alert")).toBeNull();
    expect(apply()).toBeDisabled();
    expect(apply()).toHaveTextContent("Применить");
  });

  it("closes by the close button and the overlay even while busy, and still hands on the result", async () => {
    const t = setup();
    fireEvent.click(screen.getByText("report"));
    fireEvent.click(apply());
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    const overlay = document.querySelector(".hub-modal-overlay") as HTMLElement;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(t.props.onCancel).toHaveBeenCalledTimes(2);
    const confirmedWhenPressed = t.props.onConfirm;
    t.rerender({ open: false, onConfirm: vi.fn() });
    await act(async () => t.crops[0].resolve("data:image/jpeg;base64,R"));
    expect(confirmedWhenPressed).toHaveBeenCalledWith("data:image/jpeg;base64,R");
    expect(t.props.onConfirm).not.toHaveBeenCalled();
  });

  it("ignores Escape and clicks inside the box", () => {
    const t = setup();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("dialog"));
    expect(t.props.onCancel).not.toHaveBeenCalled();
  });
});
