import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "../api";
import { App } from "./App";
import type { UpdatePhase, UpdateState } from "../update";
import { deferred, FAKE_BASE_URL, installFakeBackend, tokenFor } from "../api/testing";
import { storedUser } from "./testing/storedUser";

// The update flow is driven from here: while enabled it answers `flow`, otherwise its resting state,
// which is what the real flow does when the App turns it off. A scripted flow holds the real one off,
// so that no check of the real flow runs on past the test.
const flow = vi.hoisted(() => ({ state: null as UpdateState | null, enabledCalls: [] as boolean[] }));

vi.mock("../localdb", () => ({
  initLocalDb: vi.fn(async () => undefined),
  readStartupPage: vi.fn(async () => "home"),
}));
vi.mock("../messenger", () => ({ MessengerView: () => null }));
vi.mock("../hub", () => ({ HomeHub: () => <div className="hub">hub</div> }));
vi.mock("../update", async () => {
  const actual = await vi.importActual<typeof import("../update")>("../update");
  return {
    ...actual,
    useAppUpdate: (enabled: boolean) => {
      flow.enabledCalls.push(enabled);
      const resting = actual.useAppUpdate(enabled && flow.state === null);
      return enabled && flow.state ? flow.state : resting;
    },
  };
});

const profile = { ...storedUser, registered_at: "2025-01-01", messages_sent: 0, friends_count: 0, achievements: [] };

function updateState(phase: UpdatePhase, showInstallPrompt = false) {
  return {
    phase,
    update: { version: "0.3.0", currentVersion: __APP_VERSION__, notes: "Исправления", date: null },
    progress: phase === "downloading" ? 40 : 0,
    error: phase === "error" ? "Не удалось скачать обновление" : null,
    showInstallPrompt,
    dismissInstallPrompt: vi.fn(),
    openInstallPrompt: vi.fn(),
    install: vi.fn(async () => undefined),
    retry: vi.fn(),
    checkNow: vi.fn(),
  } satisfies UpdateState;
}

let validation: ReturnType<typeof deferred>;

beforeEach(() => {
  flow.state = null;
  flow.enabledCalls = [];
  setApiBaseUrl(FAKE_BASE_URL);
  const backend = installFakeBackend();
  validation = deferred();
  backend.on("GET /api/account/profile", validation.promise, { body: profile });
  backend.on("GET /api/groups", { body: [] });
  localStorage.setItem("tarvo_token", tokenFor({ id: 7, login: "anna" }));
  localStorage.setItem("tarvo_user", JSON.stringify(storedUser));
});

async function signedIn() {
  render(<App />);
  await act(async () => validation.resolve({ body: profile }));
  await screen.findByText("hub");
}

describe("update flow in the App root", () => {
  it("is off while restoring and signed out, on while signed in", async () => {
    render(<App />);
    expect(flow.enabledCalls.at(-1)).toBe(false);
    await act(async () => validation.resolve({ body: profile }));
    await screen.findByText("hub");
    expect(flow.enabledCalls.at(-1)).toBe(true);
    // The real flow checked at once (without a host nothing is found): its end is idle.
    await screen.findByRole("button", { name: "Проверить обновления" });
    await userEvent.setup().click(screen.getByRole("button", { name: "Выйти" }));
    await screen.findByRole("button", { name: "Войти" });
    expect(flow.enabledCalls.at(-1)).toBe(false);
  });

  it.each([
    { phase: "ready", action: "openInstallPrompt" },
    { phase: "error", action: "retry" },
    { phase: "idle", action: "checkNow" },
    { phase: "checking", action: null },
    { phase: "downloading", action: null },
    { phase: "installing", action: null },
  ] as const)("a click on the indicator in $phase calls $action", async ({ phase, action }) => {
    const state = updateState(phase);
    flow.state = state;
    await signedIn();
    const indicator = document.querySelector<HTMLButtonElement>(".titlebar-user-cluster .update-indicator");
    if (!indicator) throw new Error("no update indicator");
    await userEvent.setup().click(indicator);
    const actions = ["openInstallPrompt", "retry", "checkNow"] as const;
    for (const name of actions) expect(state[name]).toHaveBeenCalledTimes(name === action ? 1 : 0);
  });

  it("shows the install prompt only with an update held, and routes its buttons", async () => {
    const state = updateState("ready", true);
    flow.state = state;
    await signedIn();
    const ui = userEvent.setup();
    const dialog = await screen.findByRole("dialog", { name: "Обновление готово" });
    expect(dialog).toHaveTextContent("0.3.0");
    expect(dialog).toHaveTextContent("Исправления");

    await ui.click(screen.getByRole("button", { name: "Позже" }));
    expect(state.dismissInstallPrompt).toHaveBeenCalledTimes(1);
    await ui.click(screen.getByRole("button", { name: "Установить" }));
    expect(state.install).toHaveBeenCalledTimes(1);

    // Signing out turns the flow off, and the prompt goes with it.
    await ui.click(screen.getByRole("button", { name: "Выйти" }));
    await screen.findByRole("button", { name: "Войти" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows no prompt when the flow asks for one without an update", async () => {
    flow.state = { ...updateState("ready", true), update: null };
    await signedIn();
    await waitFor(() => expect(document.querySelector(".update-indicator")).not.toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
