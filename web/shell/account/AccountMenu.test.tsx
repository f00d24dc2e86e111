import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "../../session";
import { installFakeHost } from "../../api/testing";
import type { FakeHost } from "../../api/testing";
import { getAppVersion } from "./getAppVersion";
import { TitlebarUserCluster } from "./TitlebarUserCluster";

const user: User = {
  id: 1,
  login: "anna_k",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "idle",
};

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  host = null;
});

function renderCluster(over: Partial<User> = {}) {
  const onLogout = vi.fn();
  const onStatusChange = vi.fn();
  const view = render(
    <TitlebarUserCluster user={{ ...user, ...over }} onLogout={onLogout} onStatusChange={onStatusChange} />,
  );
  return { onLogout, onStatusChange, ...view };
}

const accountButton = () => screen.getByRole("button", { name: "Аккаунт" });
const bell = () => screen.getByRole("button", { name: "Уведомления" });

describe("AccountMenu", () => {
  it("shows the user, the four statuses in order with the current one checked, the version and sign-out", async () => {
    const ui = userEvent.setup();
    renderCluster();
    await ui.click(accountButton());
    const menu = screen.getByRole("menu");
    expect(within(menu).getByText("Anna K", { selector: "p" })).toBeInTheDocument();
    expect(within(menu).getByText("@anna_k")).toBeInTheDocument();
    expect(menu.querySelector(".account-dropdown-status")).toHaveTextContent("Не активен");
    const options = within(menu).getAllByRole("menuitemradio");
    expect(options.map((o) => [o.textContent, o.getAttribute("aria-checked")])).toEqual([
      ["В сети", "false"],
      ["Не активен", "true"],
      ["Не беспокоить", "false"],
      ["Невидимый", "false"],
    ]);
    expect(options[1]).toHaveClass("account-status-item--active");
    expect(options[1].querySelector(".account-status-check")).not.toBeNull();
    expect(within(menu).getByText(`Версия ${__APP_VERSION__}`)).toBeInTheDocument();
    expect(within(menu).getByRole("menuitem", { name: "Выйти" })).toBeInTheDocument();
  });

  it.each([
    { pick: "Не активен", calls: [] },
    { pick: "Невидимый", calls: [["invisible"]] },
  ])("choosing $pick calls $calls and leaves the menu open", async ({ pick, calls }) => {
    const ui = userEvent.setup();
    const { onStatusChange } = renderCluster();
    await ui.click(accountButton());
    await ui.click(screen.getByRole("menuitemradio", { name: pick }));
    expect(onStatusChange.mock.calls).toEqual(calls);
    expect(accountButton()).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("menuitemradio", { checked: true })).toHaveTextContent("Не активен");
  });

  it("an unknown status marks no option and every option reports", async () => {
    const ui = userEvent.setup();
    const { onStatusChange } = renderCluster({ status: "busy" as unknown as User["status"] });
    await ui.click(accountButton());
    expect(screen.queryByRole("menuitemradio", { checked: true })).toBeNull();
    expect(document.querySelector(".account-dropdown-status")).toHaveTextContent("В сети");
    await ui.click(screen.getByRole("menuitemradio", { name: "В сети" }));
    expect(onStatusChange).toHaveBeenCalledWith("online");
  });

  it("sign-out closes the menu and calls onLogout once", async () => {
    const ui = userEvent.setup();
    const { onLogout } = renderCluster();
    await ui.click(accountButton());
    await ui.click(screen.getByRole("menuitem", { name: "Выйти" }));
    expect(onLogout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(accountButton()).toHaveAttribute("aria-expanded", "false");
  });
});

describe("open and close rules of the cluster's pop-ups", () => {
  it.each([
    { name: "Escape", act: () => fireEvent.keyDown(document, { key: "Escape" }), account: false, notes: true },
    { name: "a press outside", act: () => fireEvent.mouseDown(document.body), account: false, notes: false },
    {
      name: "a right press outside",
      act: () => fireEvent.mouseDown(document.body, { button: 2 }),
      account: false,
      notes: false,
    },
    {
      name: "a press inside the account dropdown",
      act: () => fireEvent.mouseDown(screen.getByText("О программе")),
      account: true,
      notes: true,
    },
    {
      name: "a press on the notes panel",
      act: () => fireEvent.mouseDown(screen.getByText("Пока нет новых уведомлений")),
      account: true,
      notes: true,
    },
    {
      name: "a press on the chat button",
      act: () => fireEvent.mouseDown(screen.getByRole("button", { name: "Чат" })),
      account: true,
      notes: true,
    },
    {
      name: "a press on the pill itself",
      act: () => fireEvent.mouseDown(document.querySelector(".titlebar-user-cluster") as Element),
      account: true,
      notes: true,
    },
  ])("with both open, $name", async ({ act: press, account, notes }) => {
    const ui = userEvent.setup();
    renderCluster();
    await ui.click(accountButton());
    await ui.click(bell());
    expect(accountButton()).toHaveAttribute("aria-expanded", "true");
    expect(bell()).toHaveAttribute("aria-expanded", "true");
    press();
    await act(async () => undefined);
    expect(accountButton()).toHaveAttribute("aria-expanded", String(account));
    expect(bell()).toHaveAttribute("aria-expanded", String(notes));
  });

  it("the bell toggles its panel, which always says there is nothing new, under a dot", async () => {
    const ui = userEvent.setup();
    renderCluster();
    expect(bell().querySelector(".titlebar-notify-dot")).not.toBeNull();
    await ui.click(bell());
    const panel = screen.getByRole("menu");
    expect(panel.textContent).toBe("УведомленияПока нет новых уведомлений");
    await ui.click(bell());
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("presses inside the pill never reach the document", () => {
    const seen = vi.fn();
    document.addEventListener("mousedown", seen);
    renderCluster();
    for (const name of ["Чат", "Уведомления", "Аккаунт", "Проверить обновления"]) {
      fireEvent.mouseDown(screen.getByRole("button", { name }));
    }
    expect(seen).not.toHaveBeenCalled();
    document.removeEventListener("mousedown", seen);
  });

  it("leaves no document listener behind when unmounted open", async () => {
    const ui = userEvent.setup();
    const spy = vi.spyOn(document, "removeEventListener");
    const { unmount } = renderCluster();
    await ui.click(bell());
    await ui.click(accountButton());
    unmount();
    expect(spy.mock.calls.filter((c) => c[0] === "mousedown")).toHaveLength(2);
  });
});

describe("version line", () => {
  it.each([
    { name: "outside the host", setup: () => null, line: `Версия ${__APP_VERSION__}`, asked: false },
    {
      name: "a host answer",
      setup: () => {
        const h = installFakeHost();
        h.answer("plugin:app|version", "1.4.0");
        return h;
      },
      line: "Версия 1.4.0",
      asked: true,
    },
    {
      name: "a refused command",
      setup: () => {
        const h = installFakeHost();
        h.answer("plugin:app|version", () => Promise.reject("not allowed"));
        return h;
      },
      line: `Версия ${__APP_VERSION__}`,
      asked: true,
    },
  ])("$name", async ({ setup, line, asked }) => {
    host = setup();
    const ui = userEvent.setup();
    renderCluster();
    await ui.click(accountButton());
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(host?.commands().includes("plugin:app|version") ?? false).toBe(asked);
  });

  it("reads Загрузка… until the answer arrives, then switches in place", async () => {
    host = installFakeHost();
    let answer: (v: string) => void = () => undefined;
    host.answer("plugin:app|version", () => new Promise((r) => (answer = r)));
    const ui = userEvent.setup();
    renderCluster();
    await ui.click(accountButton());
    expect(screen.getByText("Загрузка…")).toBeInTheDocument();
    await act(async () => answer("0.3.0"));
    expect(screen.getByText("Версия 0.3.0")).toBeInTheDocument();
  });

  it("getAppVersion never fails when the host answers something odd", async () => {
    host = installFakeHost();
    host.answer("plugin:app|version", { v: 1 });
    await expect(getAppVersion()).resolves.toBe(__APP_VERSION__);
  });
});
