import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../api/testing";
import type { FakeHost } from "../../api/testing";
import { Breadcrumbs } from "./Breadcrumbs";
import type { Breadcrumb } from "./Breadcrumbs";
import { Titlebar } from "./Titlebar";

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  host = null;
});

function desktop(): FakeHost {
  host = installFakeHost();
  host.answer("plugin:window|is_maximized", false);
  host.answer("plugin:event|listen", 41);
  return host;
}

const windowCommands = (h: FakeHost) => h.commands().filter((c) => c.startsWith("plugin:window|"));

describe("Breadcrumbs", () => {
  const go = () => undefined;
  it.each<{ name: string; items: Breadcrumb[]; shape: string[] }>([
    { name: "one current element", items: [{ label: "Вход" }], shape: ["span current:Вход"] },
    { name: "one element with an action", items: [{ label: "Главная", onClick: go }], shape: ["button:Главная"] },
    {
      name: "home then a server",
      items: [{ label: "Главная", onClick: go }, { label: "Сервер" }],
      shape: ["button:Главная", "sep span current:Сервер"],
    },
    {
      name: "a last element with an action is no current page",
      items: [{ label: "A" }, { label: "B", onClick: go }],
      shape: ["span:A", "sep button:B"],
    },
    { name: "equal labels", items: [{ label: "X" }, { label: "X" }], shape: ["span:X", "sep span current:X"] },
  ])("$name", ({ items, shape }) => {
    render(<Breadcrumbs items={items} />);
    const rows = within(screen.getByRole("navigation", { name: "Путь" })).getAllByRole("listitem");
    const described = rows.map((li) => {
      const segment = li.querySelector(".titlebar-breadcrumb-segment");
      if (!segment) return "?";
      const current = segment.classList.contains("titlebar-breadcrumb-current");
      expect(segment.getAttribute("aria-current")).toBe(current ? "page" : null);
      const sep = li.querySelector(".titlebar-breadcrumb-sep") ? "sep " : "";
      return `${sep}${segment.tagName.toLowerCase()}${current ? " current" : ""}:${segment.textContent}`;
    });
    expect(described).toEqual(shape);
  });

  it("renders nothing for an empty path", () => {
    const { container } = render(<Breadcrumbs items={[]} />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe("Titlebar", () => {
  it("outside the host: no drag marking, no window menu, and never a window command", async () => {
    const onLogout = vi.fn();
    render(<Titlebar breadcrumbs={[{ label: "Вход" }]} onLogout={onLogout} actions={<span>actions</span>} />);
    await act(async () => undefined);
    const header = screen.getByRole("banner");
    expect(header).toHaveClass("titlebar--web");
    expect(header).not.toHaveAttribute("data-tarvo-drag-region");
    expect(screen.queryByRole("button", { name: "Управление окном" })).toBeNull();
    fireEvent.doubleClick(header);
    const rail = header.querySelector(".titlebar-right-rail");
    expect(rail?.textContent).toBe("actions");
    expect(within(header).getByRole("button", { name: "Выйти" })).toBeInTheDocument();
  });

  it("inside the host: drag marking on the bar and the filler, window menu after sign-out", async () => {
    const h = desktop();
    render(<Titlebar breadcrumbs={[]} onLogout={() => undefined} actions={<span>actions</span>} />);
    await act(async () => undefined);
    const header = screen.getByRole("banner");
    expect(header).not.toHaveClass("titlebar--web");
    expect(header).toHaveAttribute("data-tarvo-drag-region", "true");
    const leading = header.querySelector(".titlebar-leading");
    expect(leading?.children).toHaveLength(1);
    expect(leading?.firstElementChild).toHaveAttribute("data-tarvo-drag-region", "true");
    const railChildren = [...(header.querySelector(".titlebar-right-rail")?.children ?? [])].map(
      (el) => el.className.split(" ")[0],
    );
    expect(railChildren).toEqual(["", "titlebar-tooltip-wrap", "titlebar-window-menu"]);
    expect(h.commands()).toContain("plugin:window|is_maximized");
  });

  it.each([
    { name: "a breadcrumb", target: () => screen.getByRole("button", { name: "Главная" }), toggles: 1 },
    { name: "the bar's own area", target: () => screen.getByRole("banner"), toggles: 0 },
    { name: "the drag filler", target: () => document.querySelector(".titlebar-drag") as Element, toggles: 0 },
  ])("a double click on $name toggles maximise once in all", async ({ target, toggles }) => {
    const h = desktop();
    render(<Titlebar breadcrumbs={[{ label: "Главная", onClick: () => undefined }]} />);
    await act(async () => undefined);
    fireEvent.doubleClick(target());
    // The host's drag handling does the toggle for presses directly on a marked element.
    expect(windowCommands(h).filter((c) => c === "plugin:window|toggle_maximize")).toHaveLength(toggles);
  });

  it("presses on controls do not reach the document; the host keeps a drag press; other presses on the bar do", async () => {
    desktop();
    const seen = vi.fn();
    document.addEventListener("mousedown", seen);
    render(<Titlebar breadcrumbs={[{ label: "Главная", onClick: () => undefined }]} onLogout={() => undefined} />);
    await act(async () => undefined);
    fireEvent.mouseDown(screen.getByRole("button", { name: "Главная" }));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Выйти" }));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Управление окном" }));
    expect(seen).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("banner"));
    expect(seen).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("banner"), { button: 2 });
    expect(seen).toHaveBeenCalledTimes(1);
    document.removeEventListener("mousedown", seen);
  });
});

describe("WindowMenu", () => {
  async function openMenu() {
    const h = desktop();
    const user = userEvent.setup();
    render(<Titlebar breadcrumbs={[]} />);
    await act(async () => undefined);
    const trigger = screen.getByRole("button", { name: "Управление окном" });
    return { h, user, trigger };
  }
  const drawer = () => document.querySelector(".titlebar-controls-drawer") as HTMLElement;
  const drawerButtons = () => [...drawer().querySelectorAll("button")];

  it("is closed at first: drawer hidden and out of the keyboard order", async () => {
    const { trigger } = await openMenu();
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    expect(drawer()).toHaveAttribute("aria-hidden", "true");
    expect(drawer()).not.toHaveClass("titlebar-controls-drawer--open");
    expect(drawerButtons().map((b) => b.tabIndex)).toEqual([-1, -1, -1]);
  });

  it.each([
    { name: "trigger again", close: async (u: ReturnType<typeof userEvent.setup>, t: HTMLElement) => u.click(t) },
    { name: "Escape", close: async (u: ReturnType<typeof userEvent.setup>) => u.keyboard("{Escape}") },
    { name: "a press outside", close: async () => void fireEvent.mouseDown(document.body) },
  ])("opens on the trigger and closes on $name", async ({ close }) => {
    const { user, trigger } = await openMenu();
    await user.click(trigger);
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    expect(trigger).toHaveClass("titlebar-menu-trigger--open");
    expect(drawer()).toHaveClass("titlebar-controls-drawer--open");
    expect(drawer()).not.toHaveAttribute("aria-hidden");
    expect(drawerButtons().map((b) => [b.getAttribute("aria-label"), b.tabIndex])).toEqual([
      ["Свернуть", 0],
      ["Развернуть", 0],
      ["Закрыть", 0],
    ]);
    await act(async () => close(user, trigger));
    expect(trigger).toHaveAttribute("aria-expanded", "false");
  });

  it("a press inside the drawer leaves it open", async () => {
    const { user, trigger } = await openMenu();
    await user.click(trigger);
    fireEvent.mouseDown(drawerButtons()[1]);
    expect(trigger).toHaveAttribute("aria-expanded", "true");
  });

  it.each([
    { label: "Свернуть", command: "plugin:window|minimize", openAfter: "false" },
    { label: "Развернуть", command: "plugin:window|toggle_maximize", openAfter: "true" },
    { label: "Закрыть", command: "plugin:window|close", openAfter: "false" },
  ])("$label sends $command to the main window", async ({ label, command, openAfter }) => {
    const { h, user, trigger } = await openMenu();
    await user.click(trigger);
    await user.click(screen.getByRole("button", { name: label }));
    expect(h.invoke).toHaveBeenCalledWith(command, { label: "main" });
    expect(trigger).toHaveAttribute("aria-expanded", openAfter);
  });

  it("shows restore once the host reports the window maximised after a resize", async () => {
    const { h, user, trigger } = await openMenu();
    expect(h.invoke).toHaveBeenCalledWith(
      "plugin:event|listen",
      expect.objectContaining({ event: "tarvo://resize", target: { kind: "Window", label: "main" } }),
    );
    await user.click(trigger);
    h.answer("plugin:window|is_maximized", true);
    await act(async () => h.emit("tarvo://resize", { width: 1920, height: 1080 }));
    const middle = drawerButtons()[1];
    expect(middle).toHaveAttribute("aria-label", "Восстановить");
    expect(middle.querySelector(".titlebar-icon--restore")).not.toBeNull();
    expect(trigger).toHaveAttribute("aria-expanded", "true");
  });

  it("a failing host keeps the last known state and shows nothing", async () => {
    const { h, user, trigger } = await openMenu();
    h.answer("plugin:window|is_maximized", () => Promise.reject("refused"));
    await act(async () => h.emit("tarvo://resize", {}));
    await user.click(trigger);
    expect(drawerButtons()[1]).toHaveAttribute("aria-label", "Развернуть");
  });

  it("unsubscribes on unmount", async () => {
    const h = desktop();
    const { unmount } = render(<Titlebar />);
    await act(async () => undefined);
    expect(h.callbackCount()).toBe(1);
    unmount();
    await act(async () => undefined);
    expect(h.invoke).toHaveBeenCalledWith("plugin:event|unlisten", { event: "tarvo://resize", eventId: 41 });
    expect(h.callbackCount()).toBe(0);
  });

  it("releases a subscription that answers only after the view has gone", async () => {
    const h = desktop();
    let answerListen: (id: number) => void = () => undefined;
    h.answer("plugin:event|listen", () => new Promise((r) => (answerListen = r)));
    const { unmount } = render(<Titlebar />);
    await act(async () => undefined);
    unmount();
    expect(h.commands()).not.toContain("plugin:event|unlisten");
    await act(async () => answerListen(77));
    expect(h.invoke).toHaveBeenCalledWith("plugin:event|unlisten", { event: "tarvo://resize", eventId: 77 });
    expect(h.callbackCount()).toBe(0);
  });
});

describe("TitlebarTooltip", () => {
  it("shows left of the control in the body and is hidden while the menu is open", async () => {
    const { user } = { user: userEvent.setup() };
    desktop();
    render(<Titlebar />);
    await act(async () => undefined);
    const trigger = screen.getByRole("button", { name: "Управление окном" });
    const wrap = trigger.parentElement as HTMLElement;
    vi.spyOn(wrap, "getBoundingClientRect").mockReturnValue({ top: 10, left: 300, height: 28, width: 28 } as DOMRect);

    fireEvent.mouseEnter(wrap);
    const tip = screen.getByRole("tooltip");
    expect(tip).toHaveTextContent("Управление окном");
    expect(tip.parentElement).toBe(document.body);
    expect(tip).toHaveStyle({ top: "24px", left: "292px" });

    await user.click(trigger);
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(wrap);
    expect(screen.queryByRole("tooltip")).toBeNull();

    await user.click(trigger);
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseLeave(wrap);
    fireEvent.mouseEnter(wrap);
    expect(screen.getByRole("tooltip")).toBeInTheDocument();
  });
});
