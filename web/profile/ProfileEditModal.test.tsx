import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ProfileEditModalProps } from "./ProfileEditModal";
import { ProfileEditModal } from "./ProfileEditModal";

function setup(overrides: Partial<ProfileEditModalProps> = {}) {
  const props: ProfileEditModalProps = {
    open: true,
    saving: false,
    error: null,
    bioDraft: "",
    bannerDraft: null,
    bannerUrlDraft: "",
    onBioChange: vi.fn(),
    onBannerDraftChange: vi.fn(),
    onBannerUrlDraftChange: vi.fn(),
    onBannerFile: vi.fn(),
    onClose: vi.fn(),
    onSave: vi.fn(),
    ...overrides,
  };
  render(<ProfileEditModal {...props} />);
  return props;
}

const entries = () => screen.getAllByRole("button").filter((b) => b.classList.contains("hub-banner-preset"));
const activeLabels = () =>
  entries()
    .filter((b) => b.classList.contains("hub-banner-preset--active"))
    .map((b) => b.textContent);

describe("ProfileEditModal", () => {
  it("renders nothing while closed, whatever the drafts hold", () => {
    setup({ open: false, bioDraft: "text", error: "boom" });
    expect(document.body.innerHTML).toBe("<div></div>");
  });

  it("offers the default and the six presets in order", () => {
    setup();
    expect(screen.getByRole("listbox", { name: "Готовые фоны" })).toHaveClass("hub-banner-presets");
    expect(entries().map((b) => b.textContent)).toEqual([
      "По умолчанию",
      "Уголь",
      "Океан",
      "Лес",
      "Полночь",
      "Роза",
      "Закат",
    ]);
    expect(entries()[2].querySelector(".hub-banner-preset-swatch--ocean")).not.toBeNull();
  });

  it.each([
    ["", "0/190"],
    ["a b ", "4/190"],
    ["a\nb", "3/190"],
    ["😀", "2/190"],
    ["x".repeat(250), "250/190"],
  ])("counts %j as %s", (bio, counter) => {
    setup({ bioDraft: bio });
    expect(screen.getByText(counter)).toHaveClass("hub-modal-hint");
    const field = screen.getByRole("textbox", { name: "О себе" }) as HTMLTextAreaElement;
    expect(field.value).toBe(bio);
    expect(field.maxLength).toBe(190);
  });

  it.each([
    [null, ["По умолчанию"]],
    ["preset:ocean", ["Океан"]],
    ["preset:sunset", ["Закат"]],
    ["preset:nope", []],
    ["https://img.test/b.png", []],
    ["data:image/jpeg;base64,QQ", []],
  ])("marks the entry for %j", (banner, active) => {
    setup({ bannerDraft: banner });
    expect(activeLabels()).toEqual(active);
  });

  it("reports choices, edits and the save and close requests", () => {
    const props = setup();
    fireEvent.click(screen.getByRole("button", { name: "Лес" }));
    fireEvent.click(screen.getByRole("button", { name: "По умолчанию" }));
    expect(props.onBannerDraftChange).toHaveBeenNthCalledWith(1, "preset:forest");
    expect(props.onBannerDraftChange).toHaveBeenNthCalledWith(2, null);
    fireEvent.change(screen.getByRole("textbox", { name: "О себе" }), { target: { value: "hello" } });
    expect(props.onBioChange).toHaveBeenCalledWith("hello");
    fireEvent.change(screen.getByPlaceholderText("https://..."), { target: { value: "https://a.test/x.png" } });
    expect(props.onBannerUrlDraftChange).toHaveBeenCalledWith("https://a.test/x.png");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    expect(props.onSave).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("hands on the same file chosen twice, and nothing for a closed chooser", () => {
    const props = setup();
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    expect(input.closest("label")).toHaveTextContent("Загрузить изображение");
    const file = new File(["x"], "b.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [file] } });
    expect(input.value).toBe("");
    fireEvent.change(input, { target: { files: [file] } });
    fireEvent.change(input, { target: { files: [] } });
    expect(props.onBannerFile).toHaveBeenCalledTimes(2);
    expect(props.onBannerFile).toHaveBeenCalledWith(file);
  });

  it("disables every control but closing while saving", () => {
    const props = setup({ saving: true, error: "Не удалось сохранить профиль" });
    expect(screen.getByRole("button", { name: "Сохранение…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Отмена" })).toBeDisabled();
    expect(screen.getByRole("textbox", { name: "О себе" })).toBeDisabled();
    expect(screen.getByPlaceholderText("https://...")).toBeDisabled();
    expect(document.querySelector('input[type="file"]')).toBeDisabled();
    for (const entry of entries()) expect(entry).toBeDisabled();
    expect(screen.getByRole("alert")).toHaveTextContent("Не удалось сохранить профиль");
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
