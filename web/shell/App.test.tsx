import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALL_TIME_LIMIT_MS, setApiBaseUrl } from "../api";
import type { Group } from "../api";
import { initLocalDb, readStartupPage } from "../localdb";
import type { User } from "../session";
import { App } from "./App";
import { deferred, FAKE_BASE_URL, installFakeBackend, pending, tokenFor } from "../api/testing";
import type { FakeBackend } from "../api/testing";
import { SESSION_CHECK_LIMIT_MS, sessionRetryDelayMs } from "../session";
import { storedUser } from "./testing/storedUser";

vi.mock("../localdb", () => ({
  initLocalDb: vi.fn(async () => undefined),
  readStartupPage: vi.fn(async () => "home"),
}));

// The hub and the messenger have their own tests; here they only show which screen is up.
// Every set of props the hub was drawn with, so tests can see which ones kept their identity.
const hubRenders = vi.hoisted(
  () => [] as { user: unknown; api: unknown; onUserUpdate: unknown; backendReturns?: number }[],
);
vi.mock("../hub", () => ({
  HomeHub: (props: { user: User; api: unknown; onUserUpdate: unknown; backendReturns?: number }) => {
    hubRenders.push(props);
    return (
      <div className="hub" aria-label="Главная">
        hub:{props.user.display_name ?? props.user.login}
      </div>
    );
  },
}));
vi.mock("../messenger", () => ({
  MessengerView: ({ group }: { group: Group }) => <div>messenger:{group.name}</div>,
}));

const PROFILE = "GET /api/account/profile";
const PATCH = "PATCH /api/account/profile";
const GROUPS = "GET /api/groups";

const profile = {
  login: "anna",
  display_name: "Анна Петрова",
  avatar_url: null,
  banner_url: null,
  bio: "hello",
  status: "online",
  registered_at: "2025-01-01T00:00:00.000Z",
  messages_sent: 3,
  friends_count: 0,
  achievements: [],
};

const token = tokenFor({ id: 7, login: "anna", display_name: "Из токена" });

let backend: FakeBackend;

beforeEach(() => {
  hubRenders.length = 0;
  setApiBaseUrl(FAKE_BASE_URL);
  backend = installFakeBackend();
  backend.on(GROUPS, { body: [] });
  vi.mocked(initLocalDb).mockResolvedValue(undefined);
  vi.mocked(readStartupPage).mockResolvedValue("home");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function storedUserJson(): unknown {
  const text = localStorage.getItem("tarvo_user");
  return text === null ? null : JSON.parse(text);
}

function remember(tokenValue: string, user?: User) {
  localStorage.setItem("tarvo_remember_me", "true");
  localStorage.setItem("tarvo_token", tokenValue);
  if (user) localStorage.setItem("tarvo_user", JSON.stringify(user));
}

const currentCrumbs = () =>
  within(screen.getByRole("navigation", { name: "Путь" }))
    .getAllByRole("listitem")
    .map((li) => li.textContent);

describe("start-up", () => {
  it.each([
    {
      name: "stored token and user, profile answers: merged user stored",
      stored: storedUser,
      reply: { body: profile },
      screen: "hub:Анна Петрова",
      profileRequests: 2,
      user: { id: 7, login: "anna", display_name: "Анна Петрова", bio: "hello", status: "online" },
    },
    {
      name: "stored token only: the user comes from the token, then the profile is merged in",
      stored: undefined,
      reply: { body: profile },
      screen: "hub:Анна Петрова",
      profileRequests: 2,
      user: { id: 7, login: "anna", display_name: "Анна Петрова" },
    },
    {
      name: "backend rejects the token: session cleared",
      stored: storedUser,
      reply: { status: 401, body: { error: "Unauthorized" } },
      screen: "signed-out",
      profileRequests: 1,
      user: null,
    },
    {
      name: "backend forbids the token: session cleared",
      stored: storedUser,
      reply: { status: 403, body: { error: "Forbidden" } },
      screen: "signed-out",
      profileRequests: 1,
      user: null,
    },
  ])("$name", async ({ stored, reply, screen: expected, profileRequests, user }) => {
    remember(token, stored);
    const answer = deferred();
    backend.on(PROFILE, answer.promise, { body: profile });
    render(<App />);

    expect(screen.getByText("Загрузка…")).toBeInTheDocument();
    expect(currentCrumbs()).toEqual(["Вход"]);
    if (!stored) {
      // Read from the token at once, before the validation answers.
      await waitFor(() => expect(storedUserJson()).toMatchObject({ id: 7, display_name: "Из токена" }));
    }

    await act(async () => answer.resolve(reply));
    if (expected === "signed-out") {
      expect(await screen.findByRole("button", { name: "Войти" })).toBeInTheDocument();
      expect(localStorage.getItem("tarvo_token")).toBeNull();
      expect(localStorage.getItem("tarvo_user")).toBeNull();
      expect(localStorage.getItem("tarvo_remember_me")).toBe("true");
    } else {
      expect(await screen.findByText(expected)).toBeInTheDocument();
      expect(storedUserJson()).toMatchObject(user ?? {});
    }
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(profileRequests));
    expect(backend.calls(PROFILE)[0].authorization).toBe(`Bearer ${token}`);
  });

  it.each([
    { name: "no stored token", tokenValue: null },
    { name: "an empty stored token", tokenValue: "" },
  ])("$name: sign-in screen at once and no request", async ({ tokenValue }) => {
    if (tokenValue !== null) localStorage.setItem("tarvo_token", tokenValue);
    render(<App />);
    expect(screen.getByRole("button", { name: "Войти" })).toBeInTheDocument();
    expect(screen.queryByText("Загрузка…")).toBeNull();
    expect(currentCrumbs()).toEqual(["Вход"]);
    await act(async () => undefined);
    expect(backend.requests).toEqual([]);
  });

  it("keeps a stale validation from touching a session that signed out meanwhile", async () => {
    remember(token, storedUser);
    const answer = deferred();
    backend.on(PROFILE, answer.promise);
    const { unmount } = render(<App />);
    unmount();
    await act(async () => answer.resolve({ status: 401, body: { error: "gone" } }));
    expect(localStorage.getItem("tarvo_token")).toBe(token);
  });
});

/**
 * Turns the event loop (whose turns no fake clock holds back) until the check passes; with every reply
 * already settled, a few hundred turns are plenty however slow the machine.
 */
async function turnsUntil(check: () => boolean) {
  for (let turn = 0; turn < 500 && !check(); turn++) {
    await act(async () => {
      await new Promise((resolve) => setImmediate(resolve));
    });
  }
  expect(check()).toBe(true);
}

describe("start-up while the backend cannot confirm the session", () => {
  const down = new TypeError("Failed to fetch");

  it.each([
    { name: "no answer", failure: down },
    { name: "a server error", failure: { status: 500, body: { error: "Internal server error" } } },
    { name: "a proxy's empty 502", failure: { status: 502, raw: "" } },
    {
      name: "a web page instead of the API",
      failure: { status: 200, raw: "<!doctype html><p>hi", contentType: "text/html" },
    },
    { name: "an empty reply", failure: { status: 204 } },
    { name: "a record without a login", failure: { body: { display_name: "x" } } },
  ])("$name: the signed-in screens from the stored user, the session kept", async ({ failure }) => {
    remember(token, storedUser);
    backend.on(PROFILE, failure);
    render(<App />);
    expect(await screen.findByText("hub:Анна")).toBeInTheDocument();
    expect(currentCrumbs()).toEqual(["Главная", "›Профиль"]);
    // The validation, then the refresh that follows it.
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    expect(localStorage.getItem("tarvo_token")).toBe(token);
    expect(storedUserJson()).toEqual(storedUser);
    expect(initLocalDb).toHaveBeenCalled();
  });

  it("with no stored user, the user comes from the token", async () => {
    remember(token);
    backend.on(PROFILE, down);
    render(<App />);
    expect(await screen.findByText("hub:Из токена")).toBeInTheDocument();
    expect(localStorage.getItem("tarvo_token")).toBe(token);
  });

  it.each([
    {
      name: "a confirmation merges the profile",
      later: { body: { ...profile, display_name: "Анна К." } },
      signedOut: false,
    },
    { name: "a refusal ends the session", later: { status: 401, body: { error: "Unauthorized" } }, signedOut: true },
  ])("asks again after a pause: $name", async ({ later, signedOut }) => {
    // Only the timeouts are fake; the waits turn the event loop, which needs none of them.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      remember(token, storedUser);
      backend.on(PROFILE, down, down, later);
      render(<App />);
      await turnsUntil(() => backend.calls(PROFILE).length === 2 && screen.queryByText("hub:Анна") !== null);
      await act(async () => vi.advanceTimersByTimeAsync(sessionRetryDelayMs(0) - 1));
      expect(backend.calls(PROFILE)).toHaveLength(2);
      await act(async () => vi.advanceTimersByTimeAsync(1));
      await turnsUntil(() => backend.calls(PROFILE).length === 3);
      if (signedOut) {
        await turnsUntil(() => screen.queryByRole("button", { name: "Войти" }) !== null);
        expect(localStorage.getItem("tarvo_token")).toBeNull();
        expect(localStorage.getItem("tarvo_remember_me")).toBe("true");
      } else {
        await turnsUntil(() => screen.queryByText("hub:Анна К.") !== null);
        expect(storedUserJson()).toMatchObject({ display_name: "Анна К.", bio: "hello" });
        // Confirmed: no more asking.
        await act(async () => vi.advanceTimersByTimeAsync(10 * sessionRetryDelayMs(10)));
        expect(backend.calls(PROFILE)).toHaveLength(3);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks again at once when the network comes back, and keeps asking while it fails", async () => {
    remember(token, storedUser);
    backend.on(PROFILE, down, down, down, { body: profile });
    render(<App />);
    await screen.findByText("hub:Анна");
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    act(() => void window.dispatchEvent(new Event("online")));
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(3));
    act(() => void window.dispatchEvent(new Event("online")));
    expect(await screen.findByText("hub:Анна Петрова")).toBeInTheDocument();
    expect(backend.calls(PROFILE)).toHaveLength(4);
  });

  it("a refused refresh right after an unconfirmed start ends the session", async () => {
    remember(token, storedUser);
    backend.on(PROFILE, down, { status: 403, body: { error: "Forbidden" } });
    render(<App />);
    expect(await screen.findByRole("button", { name: "Войти" })).toBeInTheDocument();
    expect(localStorage.getItem("tarvo_token")).toBeNull();
  });

  it("a confirmed session ignores a refused refresh, as before", async () => {
    const refresh = deferred();
    remember(token, storedUser);
    backend.on(PROFILE, { body: profile }, refresh.promise);
    render(<App />);
    await screen.findByText("hub:Анна Петрова");
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    await act(async () => refresh.resolve({ status: 401, body: { error: "Unauthorized" } }));
    expect(screen.getByText("hub:Анна Петрова")).toBeInTheDocument();
    expect(localStorage.getItem("tarvo_token")).toBe(token);
  });

  it("a check that gets no answer in time goes on as when the backend cannot be reached", async () => {
    // Only the timeouts are fake; the waits turn the event loop, which needs none of them.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      remember(token, storedUser);
      const silent = deferred();
      backend.on(PROFILE, silent.promise, down, { body: { ...profile, display_name: "Анна К." } });
      render(<App />);
      await turnsUntil(() => backend.calls(PROFILE).length === 1);
      await act(async () => vi.advanceTimersByTimeAsync(SESSION_CHECK_LIMIT_MS - 1));
      expect(screen.getByText("Загрузка…")).toBeInTheDocument();

      await act(async () => vi.advanceTimersByTimeAsync(1));
      // Aborted, so it holds no connection.
      expect(backend.calls(PROFILE)[0].signal?.aborted).toBe(true);
      await turnsUntil(() => screen.queryByText("hub:Анна") !== null);
      expect(localStorage.getItem("tarvo_token")).toBe(token);
      expect(initLocalDb).toHaveBeenCalled();

      // The given-up check's answer, should it still come, is not taken: the asking again is.
      await act(async () => silent.resolve({ body: { ...profile, display_name: "Анна Поздняя" } }));
      await turnsUntil(() => backend.calls(PROFILE).length === 2);
      expect(screen.getByText("hub:Анна")).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTimeAsync(sessionRetryDelayMs(0)));
      await turnsUntil(() => screen.queryByText("hub:Анна К.") !== null);
      expect(backend.calls(PROFILE)).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a refresh has its own time limit: one answered just within it still counts", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      remember(token, storedUser);
      const refresh = deferred();
      backend.on(PROFILE, { body: profile }, refresh.promise);
      render(<App />);
      await turnsUntil(() => backend.calls(PROFILE).length === 2 && screen.queryByText("hub:Анна Петрова") !== null);
      await act(async () => vi.advanceTimersByTimeAsync(CALL_TIME_LIMIT_MS - 1));
      await act(async () => refresh.resolve({ body: { ...profile, display_name: "Анна К." } }));
      await turnsUntil(() => screen.queryByText("hub:Анна К.") !== null);
      expect(backend.calls(PROFILE)).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [0, 5_000],
    [1, 10_000],
    [4, 80_000],
    [5, 120_000],
    [40, 120_000],
  ])("pause before attempt %i: %i ms", (attempt, ms) => {
    expect(sessionRetryDelayMs(attempt)).toBe(ms);
  });
});

describe("loads that failed while the backend was away", () => {
  const down = new TypeError("Failed to fetch");
  const servers: Group[] = [
    { id: 1, name: "Альфа", icon_url: null },
    { id: 2, name: "Beta", icon_url: null },
  ];
  const railNames = () =>
    within(screen.getByRole("navigation", { name: "Серверы" }))
      .getAllByRole("button")
      .map((b) => b.getAttribute("aria-label"));
  const hubReturns = () => hubRenders.at(-1)?.backendReturns;
  const online = () => act(() => void window.dispatchEvent(new Event("online")));

  type Confirm = ReturnType<typeof deferred>;
  // `confirm` is the backend's confirming answer to "who am I", held until the row's come-back.
  it.each([
    {
      name: "a start the backend refused, confirmed once the network is back",
      profiles: (confirm: Confirm["promise"]) => [down, down, confirm],
      comeBack: async (confirm: Confirm) => {
        online();
        await act(async () => confirm.resolve({ body: profile }));
      },
    },
    {
      name: "a start the backend refused, confirmed by the refresh that follows it",
      profiles: (confirm: Confirm["promise"]) => [down, confirm],
      comeBack: (confirm: Confirm) => act(async () => confirm.resolve({ body: profile })),
    },
    {
      name: "a confirmed start whose server list failed, once the network is back",
      profiles: () => [{ body: profile }],
      comeBack: async () => online(),
    },
  ])("$name: the server list loads again and the hub is told", async ({ profiles, comeBack }) => {
    remember(token, storedUser);
    const confirm = deferred();
    const firstList = deferred();
    backend.on(PROFILE, ...profiles(confirm.promise));
    backend.on(GROUPS, firstList.promise, { body: servers });
    render(<App />);
    await screen.findByText(/^hub:/);
    await waitFor(() => expect(backend.calls(GROUPS)).toHaveLength(1));
    await act(async () => firstList.resolve({ status: 502, raw: "" }));
    expect(railNames()).toEqual(["Добавить сервер"]);
    const before = hubReturns();

    await comeBack(confirm);
    await waitFor(() => expect(railNames()).toEqual(["Альфа", "Beta", "Добавить сервер"]));
    expect(backend.calls(GROUPS)).toHaveLength(2);
    expect(hubReturns()).not.toBe(before);

    // The list has come: a later return of the network asks the backend nothing more.
    const requests = backend.requests.length;
    online();
    await waitFor(() => expect(hubReturns()).not.toBe(before));
    await act(async () => undefined);
    expect(backend.requests).toHaveLength(requests);
  });

  it("a start the backend answered asks for the servers once, and the network's return asks nothing", async () => {
    remember(token, storedUser);
    backend.on(PROFILE, { body: profile });
    backend.on(GROUPS, { body: servers });
    render(<App />);
    await waitFor(() => expect(railNames()).toEqual(["Альфа", "Beta", "Добавить сервер"]));
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    expect(hubReturns()).toBe(0);
    online();
    await act(async () => undefined);
    expect(backend.calls(GROUPS)).toHaveLength(1);
    expect(backend.calls(PROFILE)).toHaveLength(2);
  });

  it("while the session is unconfirmed the network's return asks only who the session is", async () => {
    remember(token, storedUser);
    backend.on(PROFILE, down);
    backend.on(GROUPS, down);
    render(<App />);
    await screen.findByText("hub:Анна");
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    await waitFor(() => expect(backend.calls(GROUPS)).toHaveLength(1));
    online();
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(3));
    await act(async () => undefined);
    expect(backend.calls(GROUPS)).toHaveLength(1);
    expect(hubReturns()).toBe(0);
  });
});

describe("sign-in and sign-out", () => {
  it("signs in from the sign-in screen, refreshes once, and signs out without a request", async () => {
    const user = userEvent.setup();
    backend.on("POST /api/auth/login", { body: { token, user: storedUser } });
    backend.on(PROFILE, { body: profile });
    render(<App />);

    await user.type(screen.getByLabelText("Логин"), "anna");
    await user.type(screen.getByLabelText("Пароль"), "secret");
    await user.click(screen.getByRole("button", { name: "Войти" }));

    expect(await screen.findByText("hub:Анна Петрова")).toBeInTheDocument();
    expect(currentCrumbs()).toEqual(["Главная", "›Профиль"]);
    expect(backend.calls(PROFILE)).toHaveLength(1);

    const before = backend.requests.length;
    await user.click(screen.getByRole("button", { name: "Выйти" }));
    expect(await screen.findByRole("button", { name: "Войти" })).toBeInTheDocument();
    expect(localStorage.getItem("tarvo_token")).toBeNull();
    expect(sessionStorage.getItem("tarvo_token")).toBeNull();
    expect(backend.requests).toHaveLength(before);
  });
});

describe("profile refresh", () => {
  // Signed in from storage; the validation is answered, the refresh that follows waits for the test.
  async function homeWithRefreshHeld() {
    remember(token, storedUser);
    const refresh = deferred();
    backend.on(PROFILE, { body: profile }, refresh.promise);
    render(<App />);
    await screen.findByText("hub:Анна Петрова");
    await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
    return refresh;
  }

  it.each([
    {
      name: "a changed profile is merged and stored",
      reply: { body: { ...profile, display_name: "Анна К." } },
      shown: "Анна К.",
    },
    {
      name: "an error changes nothing",
      reply: { status: 500, body: { error: "Internal server error" } },
      shown: "Анна Петрова",
    },
    { name: "an empty reply changes nothing", reply: { status: 204 }, shown: "Анна Петрова" },
    { name: "a list changes nothing", reply: { body: [profile] }, shown: "Анна Петрова" },
    { name: "a record without a login changes nothing", reply: { body: { display_name: "x" } }, shown: "Анна Петрова" },
  ])("$name", async ({ reply, shown }) => {
    const refresh = await homeWithRefreshHeld();

    await act(async () => refresh.resolve(reply));
    expect(await screen.findByText(`hub:${shown}`)).toBeInTheDocument();
    expect(storedUserJson()).toMatchObject({ id: 7, login: "anna", display_name: shown, bio: "hello" });
  });

  it("an unchanged profile writes nothing", async () => {
    const refresh = await homeWithRefreshHeld();

    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await act(async () => refresh.resolve({ body: profile }));
    expect(setItem.mock.calls.filter(([key]) => key === "tarvo_user")).toEqual([]);
    setItem.mockRestore();
  });
});

async function startSignedIn(groups: Group[] = []) {
  remember(token, storedUser);
  backend.on(PROFILE, { body: { ...profile, display_name: "Анна" } });
  backend.on(GROUPS, { body: groups });
  render(<App />);
  await screen.findByText("hub:Анна");
  await waitFor(() => expect(backend.calls(PROFILE)).toHaveLength(2));
}

const clusterDot = () => document.querySelector(".titlebar-user-cluster .account-trigger .user-status-dot");

describe("status change", () => {
  it.each([
    {
      name: "the backend's reply is taken as it is",
      reply: { body: { ...storedUser, status: "dnd", display_name: "Анна" } },
      final: "dnd",
    },
    { name: "a failure rolls back", reply: { status: 500, body: { error: "Internal server error" } }, final: "online" },
    { name: "the backend unreachable rolls back", reply: new TypeError("Failed to fetch"), final: "online" },
    { name: "an empty reply rolls back", reply: { status: 204 }, final: "online" },
  ])("$name", async ({ reply, final }) => {
    const user = userEvent.setup();
    await startSignedIn();
    const answer = deferred();
    backend.on(PATCH, answer.promise);

    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    await user.click(screen.getByRole("menuitemradio", { name: /Не беспокоить/ }));

    // Optimistic: on screen and in storage before the backend answers.
    expect(clusterDot()).toHaveClass("user-status-dot--dnd");
    expect(storedUserJson()).toMatchObject({ status: "dnd" });
    expect(backend.calls(PATCH).map((r) => r.body)).toEqual([{ status: "dnd" }]);

    await act(async () => answer.resolve(reply));
    await waitFor(() => expect(clusterDot()).toHaveClass(`user-status-dot--${final}`));
    expect(storedUserJson()).toMatchObject({ status: final });
    expect(screen.getByRole("menuitemradio", { checked: true })).toHaveTextContent(
      final === "dnd" ? "Не беспокоить" : "В сети",
    );
  });

  it("hands the hub a new user but the same client and handler, so its profile load does not restart", async () => {
    const user = userEvent.setup();
    await startSignedIn();
    backend.on(PATCH, { body: { ...storedUser, status: "dnd", display_name: "Анна" } });
    const first = hubRenders.length;
    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    await user.click(screen.getByRole("menuitemradio", { name: /Не беспокоить/ }));
    await waitFor(() => expect(clusterDot()).toHaveClass("user-status-dot--dnd"));

    const seen = hubRenders.slice(first - 1);
    expect(new Set(seen.map((p) => p.user)).size).toBeGreaterThan(1);
    expect(new Set(seen.map((p) => p.api)).size).toBe(1);
    expect(new Set(seen.map((p) => p.onUserUpdate)).size).toBe(1);
  });

  it("sends nothing for the status the user already has", async () => {
    const user = userEvent.setup();
    await startSignedIn();
    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    await user.click(screen.getByRole("menuitemradio", { name: /В сети/ }));
    expect(backend.calls(PATCH)).toEqual([]);
  });

  it("drops a reply that arrives after sign-out", async () => {
    const user = userEvent.setup();
    await startSignedIn();
    const answer = deferred();
    backend.on(PATCH, answer.promise);
    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    await user.click(screen.getByRole("menuitemradio", { name: /Не активен/ }));
    await user.click(screen.getByRole("menuitem", { name: "Выйти" }));
    await screen.findByRole("button", { name: "Войти" });

    await act(async () => answer.resolve({ status: 500, body: { error: "late" } }));
    expect(localStorage.getItem("tarvo_user")).toBeNull();
    expect(screen.getByRole("button", { name: "Войти" })).toBeInTheDocument();
  });
});

describe("start page and servers", () => {
  const servers: Group[] = [
    { id: 1, name: "Альфа", icon_url: null },
    { id: 2, name: "Beta", icon_url: null },
  ];

  it.each([
    { name: "messenger opens the first server", page: "messenger", failOpen: false, expected: "messenger:Альфа" },
    {
      name: "messenger after a failed open still applies",
      page: "messenger",
      failOpen: true,
      expected: "messenger:Альфа",
    },
    { name: "home stays home", page: "home", failOpen: false, expected: "hub:Анна" },
  ] as const)("$name", async ({ page, failOpen, expected }) => {
    if (failOpen) vi.mocked(initLocalDb).mockRejectedValue("no data dir");
    vi.mocked(readStartupPage).mockResolvedValue(page);
    await startSignedIn(servers);
    expect(await screen.findByText(expected)).toBeInTheDocument();
    expect(readStartupPage).toHaveBeenCalled();
  });

  it("a failed start-page read applies nothing", async () => {
    vi.mocked(readStartupPage).mockRejectedValue("no such table");
    await startSignedIn(servers);
    await act(async () => undefined);
    expect(screen.getByText("hub:Анна")).toBeInTheDocument();
  });

  it("going home turns the automatic choice off", async () => {
    const user = userEvent.setup();
    vi.mocked(readStartupPage).mockResolvedValue("messenger");
    await startSignedIn(servers);
    await screen.findByText("messenger:Альфа");
    await user.click(screen.getByRole("button", { name: "На главную" }));
    expect(await screen.findByText("hub:Анна")).toBeInTheDocument();
    await act(async () => undefined);
    expect(screen.queryByText(/messenger:/)).toBeNull();
  });

  it.each([
    {
      name: "a server opened before a late home answer stays open",
      page: "home",
      go: "Beta",
      expected: "messenger:Beta",
    },
    {
      name: "going home before a late messenger answer stays home",
      page: "messenger",
      go: "Главная",
      expected: "hub:Анна",
    },
  ] as const)("$name", async ({ page, go, expected }) => {
    const user = userEvent.setup();
    const opened = pending<undefined>();
    vi.mocked(initLocalDb).mockReturnValue(opened.promise);
    vi.mocked(readStartupPage).mockResolvedValue(page);
    await startSignedIn(servers);

    await user.click(await screen.findByRole("button", { name: "Beta" }));
    await screen.findByText("messenger:Beta");
    if (go === "Главная") await user.click(screen.getByRole("button", { name: "Главная" }));
    await act(async () => opened.resolve(undefined));
    await waitFor(() => expect(readStartupPage).toHaveBeenCalled());
    await act(async () => undefined);

    expect(screen.getByText(expected)).toBeInTheDocument();
    expect(screen.queryAllByText(/messenger:|hub:/)).toHaveLength(1);
  });

  it("a new sign-in follows the start page again after the last one's choice", async () => {
    const user = userEvent.setup();
    vi.mocked(readStartupPage).mockResolvedValue("messenger");
    await startSignedIn(servers);
    await screen.findByText("messenger:Альфа");
    await user.click(screen.getByRole("button", { name: "Beta" }));
    await user.click(screen.getByRole("button", { name: "Выйти" }));

    backend.on("POST /api/auth/login", { body: { token, user: storedUser } });
    await user.type(await screen.findByLabelText("Логин"), "anna");
    await user.type(screen.getByLabelText("Пароль"), "secret");
    await user.click(screen.getByRole("button", { name: "Войти" }));
    expect(await screen.findByText("messenger:Альфа")).toBeInTheDocument();
  });

  it("breadcrumbs follow the screen, and Главная goes home", async () => {
    const user = userEvent.setup();
    await startSignedIn(servers);
    expect(currentCrumbs()).toEqual(["Главная", "›Профиль"]);
    expect(screen.getByText("Профиль")).toHaveAttribute("aria-current", "page");

    await user.click(await screen.findByRole("button", { name: "Beta" }));
    expect(await screen.findByText("messenger:Beta")).toBeInTheDocument();
    expect(currentCrumbs()).toEqual(["Главная", "›Beta"]);
    expect(screen.getByRole("button", { name: "Beta" })).toHaveAttribute("aria-current", "true");
    expect(document.querySelector("main.app-main")).toHaveClass("p-3");

    await user.click(screen.getByRole("button", { name: "Главная" }));
    expect(await screen.findByText("hub:Анна")).toBeInTheDocument();
    expect(document.querySelector("main.app-main")).toHaveClass("p-0");
  });
});
