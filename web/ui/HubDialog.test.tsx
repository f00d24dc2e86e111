import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { HubDialog } from "./HubDialog";
import type { HubDialogProps } from "./HubDialog";

function renderDialog(props: Partial<HubDialogProps> = {}) {
  const onClose = vi.fn();
  const onPrimary = vi.fn();
  const view = render(
    <HubDialog
      open
      title="Редактировать профиль"
      titleId="dialog-title"
      onClose={onClose}
      onPrimary={onPrimary}
      primaryLabel="Сохранить"
      busyLabel="Сохранение…"
      {...props}
    >
      <textarea className="hub-modal-textarea" aria-label="О себе" defaultValue="text" />
    </HubDialog>,
  );
  const overlay = () => {
    const found = view.container.querySelector(".hub-modal-overlay");
    if (!(found instanceof HTMLElement)) throw new Error("no overlay");
    return found;
  };
  return { onClose, onPrimary, overlay, ...view };
}

describe("HubDialog", () => {
  it("renders nothing while closed", () => {
    const { container } = renderDialog({ open: false });
    expect(container).toBeEmptyDOMElement();
  });

  it("is a modal dialog named by its title, with the body, the footer and no error line", () => {
    renderDialog();
    const dialog = screen.getByRole("dialog", { name: "Редактировать профиль" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog).toHaveClass("hub-modal");
    expect(dialog).not.toHaveClass("hub-modal--wide");
    expect(screen.getByRole("textbox", { name: "О себе" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    const buttons = screen.getAllByRole("button").map((b) => [b.textContent, b.getAttribute("aria-label")]);
    expect(buttons).toEqual([
      ["×", "Закрыть"],
      ["Отмена", null],
      ["Сохранить", null],
    ]);
  });

  it.each([
    { error: "Ссылка должна начинаться с http", shown: true },
    { error: "", shown: false },
    { error: null, shown: false },
  ])("error $error shown: $shown", ({ error, shown }) => {
    renderDialog({ error });
    if (shown) expect(screen.getByRole("alert")).toHaveTextContent(error ?? "");
    else expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the wide form widens the box, and extra body classes follow the frame's", () => {
    renderDialog({ wide: true, bodyClassName: "hub-crop-body" });
    expect(screen.getByRole("dialog")).toHaveClass("hub-modal hub-modal--wide");
    expect(screen.getByRole("textbox").parentElement).toHaveClass("hub-modal-body hub-crop-body");
  });

  // Which controls close the dialog or act, idle and busy.
  type Control = "close button" | "cancel" | "primary" | "overlay" | "inside the box";
  it.each<{ busy: boolean; control: Control; closes: boolean; acts: boolean }>([
    { busy: false, control: "close button", closes: true, acts: false },
    { busy: false, control: "cancel", closes: true, acts: false },
    { busy: false, control: "primary", closes: false, acts: true },
    { busy: false, control: "overlay", closes: true, acts: false },
    { busy: false, control: "inside the box", closes: false, acts: false },
    { busy: true, control: "close button", closes: true, acts: false },
    { busy: true, control: "cancel", closes: false, acts: false },
    { busy: true, control: "primary", closes: false, acts: false },
    { busy: true, control: "overlay", closes: true, acts: false },
  ])("busy $busy, $control: closes $closes, acts $acts", async ({ busy, control, closes, acts }) => {
    const user = userEvent.setup();
    const { onClose, onPrimary, overlay } = renderDialog({ busy });
    const target = {
      "close button": () => screen.getByRole("button", { name: "Закрыть" }),
      cancel: () => screen.getByRole("button", { name: "Отмена" }),
      primary: () => screen.getByRole("button", { name: busy ? "Сохранение…" : "Сохранить" }),
      overlay,
      "inside the box": () => screen.getByRole("heading", { name: "Редактировать профиль" }),
    }[control]();
    await user.click(target);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(onPrimary).toHaveBeenCalledTimes(acts ? 1 : 0);
  });

  it("a press inside the box released over the overlay does not close it", () => {
    const { onClose, overlay: getOverlay } = renderDialog();
    const overlay = getOverlay();
    const field = screen.getByRole("textbox");
    // What a browser sends for a text selection dragged out of the box: the click goes to the common
    // ancestor, the overlay.
    fireEvent.mouseDown(field);
    fireEvent.mouseUp(overlay);
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
    // A later clean press on the overlay still closes.
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape does nothing and opening moves no focus", async () => {
    const user = userEvent.setup();
    const { onClose } = renderDialog();
    expect(document.activeElement).toBe(document.body);
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("busy disables the footer and shows the busy text; the close button stays enabled", () => {
    renderDialog({ busy: true });
    expect(screen.getByRole("button", { name: "Отмена" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Сохранение…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Закрыть" })).toBeEnabled();
  });

  it("primaryDisabled holds the primary button back while idle", () => {
    renderDialog({ primaryDisabled: true });
    expect(screen.getByRole("button", { name: "Сохранить" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Отмена" })).toBeEnabled();
  });
});
