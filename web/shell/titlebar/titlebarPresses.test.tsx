import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { User } from "../../session";
import { TitlebarUserCluster } from "../account/TitlebarUserCluster";
import { Titlebar } from "./Titlebar";
import { installFakeHost } from "../../api/testing";
import type { FakeHost } from "../../api/testing";

const user: User = {
  id: 1,
  login: "anna",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  host = null;
});

async function barWithOpenMenus() {
  const ui = userEvent.setup();
  render(
    <Titlebar
      breadcrumbs={[{ label: "Главная", onClick: () => undefined }]}
      actions={<TitlebarUserCluster user={user} onLogout={() => undefined} />}
    />,
  );
  await act(async () => undefined);
  await ui.click(screen.getByRole("button", { name: "Аккаунт" }));
  await ui.click(screen.getByRole("button", { name: "Уведомления" }));
  return {
    account: screen.getByRole("button", { name: "Аккаунт" }),
    bell: screen.getByRole("button", { name: "Уведомления" }),
  };
}

describe("pop-ups and presses on the title bar", () => {
  it.each([
    {
      name: "a primary press on the bar inside the host drags and closes nothing",
      desktop: true,
      button: 0,
      open: "true",
    },
    { name: "a right press on the bar inside the host closes them", desktop: true, button: 2, open: "false" },
    { name: "a press on the bar outside the host closes them", desktop: false, button: 0, open: "false" },
  ])("$name", async ({ desktop, button, open }) => {
    if (desktop) {
      host = installFakeHost();
      host.answer("plugin:window|is_maximized", false);
    }
    const { account, bell } = await barWithOpenMenus();
    fireEvent.mouseDown(screen.getByRole("banner"), { button });
    expect(account).toHaveAttribute("aria-expanded", open);
    expect(bell).toHaveAttribute("aria-expanded", open);
  });

  it("presses on the breadcrumbs leave both open; a press in the content closes both", async () => {
    const { account, bell } = await barWithOpenMenus();
    fireEvent.mouseDown(screen.getByRole("button", { name: "Главная" }));
    expect(account).toHaveAttribute("aria-expanded", "true");
    fireEvent.mouseDown(document.body);
    expect(account).toHaveAttribute("aria-expanded", "false");
    expect(bell).toHaveAttribute("aria-expanded", "false");
  });
});
