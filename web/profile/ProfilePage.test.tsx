import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AccountProfile, ApiClient, User } from "../api";
import { ProfilePage } from "./ProfilePage";
import { useProfileState } from "./useProfileState";

const user: User = {
  id: 3,
  login: "ann_lee",
  display_name: "Ann",
  avatar_url: null,
  banner_url: null,
  bio: "   ",
  status: "dnd",
};

const profile: AccountProfile = {
  login: "ann_lee",
  display_name: "Ann",
  avatar_url: null,
  banner_url: "preset:ocean",
  bio: "Loaded bio ",
  status: "dnd",
  registered_at: "2025-01-02T12:00:00.000Z",
  messages_sent: 12345,
  friends_count: 4321,
  achievements: [
    { id: 1, icon: "💬", title: "Первое сообщение", description: "d1", unlocked_at: "2025-03-04T12:00:00.000Z" },
    { id: 2, icon: "🤝", title: "Первый друг", description: "d2", unlocked_at: null },
    { id: 3, icon: "🗣️", title: "Болтун", description: "d3", unlocked_at: "" },
  ],
};

function renderPage(api: Partial<ApiClient>) {
  const Harness = () => (
    <ProfilePage profile={useProfileState({ user, api: api as ApiClient, onUserUpdate: () => undefined })} />
  );
  return render(<Harness />);
}

const never = () => new Promise<never>(() => undefined);
const tileValues = () => [...document.querySelectorAll(".hub-stat-tile-value")].map((e) => e.textContent);

describe("ProfilePage", () => {
  it("shows the user's own values and placeholders before the load", () => {
    renderPage({ getAccountProfile: never });
    expect(tileValues()).toEqual(["…", "…", "…"]);
    expect(screen.getByText("Загрузка…", { selector: ".hub-section-sub" })).toBeInTheDocument();
    expect(document.querySelectorAll(".hub-achievement")).toHaveLength(0);
    // A bio of spaces counts as none.
    expect(document.querySelector(".hub-hero-sub")).toHaveTextContent("Добавьте описание в «Изменить профиль»");
    expect(document.querySelector(".hub-hero-login")).toHaveTextContent("Логин для входа: @ann_lee");
    const pills = [...document.querySelectorAll(".hub-pill")].map((p) => p.textContent);
    expect(pills).toEqual([" В сети", "@ann_lee"]);
    // The real status shows only as the avatar's dot.
    expect(document.querySelector(".user-status-dot--dnd")).not.toBeNull();
    expect(screen.getByRole("region", { name: "Имя" })).toHaveClass("hub-hero", "hub-hero--profile");
  });

  it("shows the loaded profile's statistics and achievements", async () => {
    renderPage({ getAccountProfile: async () => profile });
    await screen.findByText("1 из 3 получено");
    // Messages are grouped with the locale's separator; friends never are.
    expect(tileValues()).toEqual(["2 января 2025 г.", "12\u00a0345", "4321"]);
    const cards = document.querySelectorAll("article.hub-achievement");
    expect([...cards].map((c) => c.classList.contains("hub-achievement--locked"))).toEqual([false, true, true]);
    expect(within(cards[0] as HTMLElement).getByText("Получено 04.03.2025")).toBeInTheDocument();
    expect(within(cards[1] as HTMLElement).getByText("Ещё не получено")).toBeInTheDocument();
    expect(within(cards[2] as HTMLElement).getByRole("heading", { level: 3 })).toHaveTextContent("Болтун");
    expect(document.querySelector(".hub-hero-sub")?.textContent).toBe("Loaded bio ");
  });

  it("shows a profile without achievements as 0 of 0", async () => {
    const { achievements: _none, ...bare } = profile;
    renderPage({ getAccountProfile: async () => bare as AccountProfile });
    await screen.findByText("0 из 0 получено");
    expect(document.querySelectorAll(".hub-achievement")).toHaveLength(0);
  });

  it("shows a date it cannot read as a dash", async () => {
    renderPage({ getAccountProfile: async () => ({ ...profile, registered_at: "soon" }) });
    await screen.findByText("1 из 3 получено");
    expect(tileValues()[0]).toBe("—");
  });

  it("shows a failed load in an alert and keeps the placeholders", async () => {
    renderPage({ getAccountProfile: () => Promise.reject(new Error("HTTP 502")) });
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("HTTP 502");
    expect(alert).toHaveClass("hub-panel-error");
    expect(tileValues()).toEqual(["…", "…", "…"]);
  });

  it("saves the name on Enter but not while an input method composes", async () => {
    let settle: (u: User) => void = () => undefined;
    const updateAccountProfile = vi.fn(() => new Promise<User>((resolve) => (settle = resolve)));
    renderPage({ getAccountProfile: never, updateAccountProfile });
    const field = screen.getByRole("textbox", { name: "Имя" }) as HTMLInputElement;
    expect(field.maxLength).toBe(64);
    expect(field.placeholder).toBe("Ann Lee");
    fireEvent.change(field, { target: { value: "Анна" } });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(updateAccountProfile).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(updateAccountProfile).toHaveBeenCalledWith({ display_name: "Анна" });

    // Everything that could start another change waits for this one.
    expect(field).toBeDisabled();
    expect(screen.getByRole("button", { name: "Сохранить имя" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Изменить профиль" })).toBeDisabled();
    expect(document.querySelector(".hub-hero-avatar-input")).toBeDisabled();
    expect(document.querySelector(".hub-hero-avatar-btn")).toHaveTextContent("Загрузка…");
    await act(async () => settle({ ...user, display_name: "Анна" }));
    expect(field).toBeEnabled();
    expect(document.querySelector(".hub-hero-avatar-btn")).toHaveTextContent("Изменить фото");
  });

  it("shows an avatar file that is too large as the action error", async () => {
    renderPage({ getAccountProfile: never });
    const input = document.querySelector(".hub-hero-avatar-input") as HTMLInputElement;
    const big = Object.defineProperty(new File(["x"], "big.png", { type: "image/png" }), "size", { value: 9e6 });
    fireEvent.change(input, { target: { files: [big] } });
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveClass("hub-hero-edit-error");
    expect(alert).toHaveTextContent("Файл слишком большой (макс. 8 МБ)");
  });
});
