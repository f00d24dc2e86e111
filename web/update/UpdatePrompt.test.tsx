import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { UpdatePrompt } from "./UpdatePrompt";
import type { UpdatePromptProps } from "./UpdatePrompt";

function show(props: Partial<UpdatePromptProps> = {}) {
  const onInstall = vi.fn();
  const onDismiss = vi.fn();
  render(
    <UpdatePrompt
      version="0.3.0"
      notes={null}
      installing={false}
      error={null}
      onInstall={onInstall}
      onDismiss={onDismiss}
      {...props}
    />,
  );
  return { onInstall, onDismiss, dialog: screen.getByRole("dialog", { name: "Обновление готово" }) };
}

describe("UpdatePrompt", () => {
  it("offers the version for install as a modal dialog", () => {
    const { dialog } = show();
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog.querySelector(".update-prompt-text")).toHaveTextContent(
      "Версия 0.3.0 загружена и готова к установке. Перезапустить приложение сейчас?",
    );
    expect(dialog.querySelector(".update-prompt-text strong")).toHaveTextContent("0.3.0");
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Обновление готово");
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual(["Позже", "Установить"]);
  });

  it.each([
    { notes: null, error: null, notesShown: null, errorShown: null },
    { notes: "", error: "", notesShown: null, errorShown: null },
    { notes: "Быстрее звонки", error: null, notesShown: "Быстрее звонки", errorShown: null },
    {
      notes: null,
      error: "Не удалось установить обновление",
      notesShown: null,
      errorShown: "Не удалось установить обновление",
    },
  ])("notes $notes, error $error", ({ notes, error, notesShown, errorShown }) => {
    const { dialog } = show({ notes, error });
    expect(dialog.querySelector(".update-prompt-notes")?.textContent ?? null).toBe(notesShown);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(errorShown);
  });

  it("shows release notes as text, never as markup", () => {
    const notes = '<img src=x onerror="alert(1)"><b>bold</b>';
    const { dialog } = show({ notes });
    const paragraph = dialog.querySelector(".update-prompt-notes");
    expect(paragraph?.textContent).toBe(notes);
    expect(paragraph?.children).toHaveLength(0);
  });

  it('routes "Позже" to dismiss and "Установить" to install', async () => {
    const ui = userEvent.setup();
    const ready = show();
    await ui.click(screen.getByRole("button", { name: "Позже" }));
    await ui.click(screen.getByRole("button", { name: "Установить" }));
    expect(ready.onDismiss).toHaveBeenCalledTimes(1);
    expect(ready.onInstall).toHaveBeenCalledTimes(1);
  });

  it("while installing disables both buttons, reads 'Установка…', and the overlay still dismisses", async () => {
    const { onInstall, onDismiss } = show({ installing: true });
    const later = screen.getByRole("button", { name: "Позже" });
    const install = screen.getByRole("button", { name: "Установка…" });
    expect(later).toBeDisabled();
    expect(install).toBeDisabled();
    fireEvent.click(install);
    fireEvent.click(later);
    expect(onInstall).not.toHaveBeenCalled();
    expect(onDismiss).not.toHaveBeenCalled();
    await userEvent.setup().click(document.querySelector(".update-prompt-overlay") as HTMLElement);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it.each([
    ".update-prompt-title",
    ".update-prompt-text",
    ".update-prompt-foot",
    ".update-prompt-error",
    ".update-prompt",
  ])("a click on %s does not close it", async (selector) => {
    const { onDismiss } = show({ error: "Не удалось установить обновление" });
    const target = document.querySelector(selector);
    if (!(target instanceof HTMLElement)) throw new Error(`no ${selector}`);
    await userEvent.setup().click(target);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it("keeps presses inside the box from reaching the page behind", () => {
    const pagePress = vi.fn();
    document.addEventListener("mousedown", pagePress);
    try {
      show();
      fireEvent.mouseDown(screen.getByRole("heading"));
      expect(pagePress).not.toHaveBeenCalled();
    } finally {
      document.removeEventListener("mousedown", pagePress);
    }
  });

  it("does not close on Escape", async () => {
    const { onDismiss } = show();
    await userEvent.setup().keyboard("{Escape}");
    expect(onDismiss).not.toHaveBeenCalled();
  });
});
