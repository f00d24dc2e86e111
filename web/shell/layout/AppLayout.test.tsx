import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ApiClient } from "../../api";
import type { User } from "../../session";
import { AppLayout } from "./AppLayout";
import type { AppLayoutProps } from "./AppLayout";

const user: User = {
  id: 1,
  login: "anna",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "dnd",
};
const api = { getGroups: vi.fn(async () => [{ id: 5, name: "Five", icon_url: null }]) } as unknown as ApiClient;
const onSelectServer = vi.fn();

describe("AppLayout", () => {
  it.each<{ name: string; props: AppLayoutProps; rail: boolean }>([
    { name: "everything given", props: { user, api, onSelectServer }, rail: true },
    { name: "sidebarOnly", props: { user, api, onSelectServer, sidebarOnly: true }, rail: false },
    { name: "no user", props: { api, onSelectServer }, rail: false },
    { name: "no api", props: { user, onSelectServer }, rail: false },
    { name: "no selection handler", props: { user, api }, rail: false },
  ])("$name: rail shown = $rail, path always shown", async ({ props, rail }) => {
    render(<AppLayout {...props} breadcrumbs={[{ label: "Вход" }]} />);
    await act(async () => undefined);
    expect(document.querySelector(".app-sidebar-logo img")).toHaveAttribute("src", "/logo.svg");
    expect(document.querySelector(".sidebar-rail") !== null).toBe(rail);
    expect(screen.getByRole("navigation", { name: "Путь" })).toHaveTextContent("Вход");
  });

  it("the account button is active only while no server is selected and goes home", async () => {
    const ui = userEvent.setup();
    const onGoHome = vi.fn();
    const { rerender } = render(
      <AppLayout user={user} api={api} onSelectServer={onSelectServer} onGoHome={onGoHome} />,
    );
    const home = screen.getByRole("button", { name: "На главную" });
    expect(home).toHaveClass("side-account-trigger--active");
    expect(home.querySelector(".user-avatar--square")).not.toBeNull();
    expect(home.querySelector(".user-status-dot--dnd")).not.toBeNull();
    rerender(
      <AppLayout user={user} api={api} onSelectServer={onSelectServer} onGoHome={onGoHome} selectedServerId={5} />,
    );
    expect(home).not.toHaveClass("side-account-trigger--active");
    await ui.click(home);
    expect(onGoHome).toHaveBeenCalledTimes(1);
  });

  it("no press in the sidebar reaches the document", async () => {
    const seen = vi.fn();
    document.addEventListener("mousedown", seen);
    render(<AppLayout user={user} api={api} onSelectServer={onSelectServer} />);
    await screen.findByRole("button", { name: "Five" });
    for (const el of [
      document.querySelector(".app-sidebar"),
      document.querySelector(".app-logo"),
      screen.getByRole("button", { name: "Five" }),
      screen.getByRole("button", { name: "На главную" }),
      document.querySelector(".side-servers-list"),
    ]) {
      fireEvent.mouseDown(el as Element);
    }
    expect(seen).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".app-body-content") as Element);
    expect(seen).toHaveBeenCalledTimes(1);
    document.removeEventListener("mousedown", seen);
  });
});
