import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountProfile, ApiClient } from "../api";
import type { User } from "../session";
import { HomeHub } from "./HomeHub";
import { hubGreeting } from "./greeting";

const alice: User = {
  id: 1,
  login: "alice",
  display_name: "Алиса",
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

function profileOf(user: User, friends: number): AccountProfile {
  return {
    login: user.login,
    display_name: user.display_name,
    avatar_url: user.avatar_url,
    banner_url: user.banner_url,
    bio: user.bio,
    status: user.status,
    registered_at: "2025-01-01T00:00:00.000Z",
    messages_sent: 0,
    friends_count: friends,
    achievements: [],
  };
}

interface FakeApi {
  api: ApiClient;
  getAccountProfile: ReturnType<typeof vi.fn>;
  updateAccountProfile: ReturnType<typeof vi.fn>;
}

/** The two calls the hub makes; any other call of the client would be a fault and throws. */
function fakeApi(profile: () => Promise<AccountProfile | undefined>): FakeApi {
  const getAccountProfile = vi.fn(profile);
  const updateAccountProfile = vi.fn(async () => {
    throw new Error("the hub sends no change here");
  });
  const api = new Proxy(
    { getAccountProfile, updateAccountProfile },
    {
      get(target, key) {
        if (key in target) return target[key as keyof typeof target];
        if (key === "then") return undefined;
        throw new Error(`unexpected client call ${String(key)}`);
      },
    },
  ) as unknown as ApiClient;
  return { api, getAccountProfile, updateAccountProfile };
}

const never = () => new Promise<AccountProfile>(() => {});

function renderHub({
  user = alice,
  profile = never,
}: { user?: User; profile?: () => Promise<AccountProfile | undefined> } = {}) {
  const fake = fakeApi(profile);
  const onUserUpdate = vi.fn();
  const view = render(<HomeHub user={user} api={fake.api} onUserUpdate={onUserUpdate} />);
  return { ...fake, onUserUpdate, ...view };
}

const sidebar = () => screen.getByRole("complementary");
const navButton = (name: string) => within(sidebar()).getByRole("button", { name: new RegExp(`^${name}`) });
const activeMarks = () =>
  [...document.querySelectorAll(".hub-nav-btn--active, .hub-username--active")].map((e) => e.textContent);
const toolbar = () => document.querySelector(".hub-toolbar") as HTMLElement;
const badge = () => document.querySelector(".hub-nav-badge")?.textContent ?? null;

function at(hours: number, minutes: number) {
  vi.setSystemTime(new Date(2026, 11, 17, hours, minutes));
}

beforeEach(() => {
  // Only the clock: promises and the user-event timers run as usual.
  vi.useFakeTimers({ toFake: ["Date"] });
  at(9, 0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("greeting", () => {
  it.each([
    [0, 0, "Доброе утро"],
    [3, 0, "Доброе утро"],
    [11, 59, "Доброе утро"],
    [12, 0, "Добрый день"],
    [17, 59, "Добрый день"],
    [18, 0, "Добрый вечер"],
    [23, 59, "Добрый вечер"],
  ])("%i:%i local time reads %s", (hours, minutes, text) => {
    at(hours, minutes);
    expect(hubGreeting()).toBe(text);
  });

  it("is taken once per mount: past noon it stays, a new hub greets anew", () => {
    at(11, 58);
    const { unmount, rerender, api, onUserUpdate } = renderHub();
    expect(screen.getByText("Доброе утро,")).toBeInTheDocument();

    at(12, 1);
    rerender(<HomeHub user={{ ...alice, display_name: "Алиса П." }} api={api} onUserUpdate={onUserUpdate} />);
    expect(sidebar().querySelector(".hub-username")).toHaveTextContent(/^Алиса П\.$/);
    expect(screen.getByText("Доброе утро,")).toBeInTheDocument();

    unmount();
    renderHub();
    expect(screen.getByText("Добрый день,")).toBeInTheDocument();
  });
});

describe("sidebar", () => {
  it("shows the user's name, or the prettified login when the display name is blank", () => {
    renderHub({ user: { ...alice, login: "night_owl", display_name: "   " } });
    expect(sidebar().querySelector(".hub-username")).toHaveTextContent(/^Night Owl$/);
    expect(screen.getByRole("button", { name: "Открыть профиль" })).toBeInTheDocument();
  });

  it.each([
    { name: "while the profile loads", profile: never, shown: null },
    { name: "no friends", profile: async () => profileOf(alice, 0), shown: null },
    { name: "one friend", profile: async () => profileOf(alice, 1), shown: "1" },
    { name: "twelve friends", profile: async () => profileOf(alice, 12), shown: "12" },
    { name: "thousands, ungrouped", profile: async () => profileOf(alice, 12345), shown: "12345" },
    { name: "a failed load", profile: async () => Promise.reject(new Error("HTTP 500")), shown: null },
  ])("friends badge: $name → $shown", async ({ profile, shown }) => {
    const { getAccountProfile } = renderHub({ profile });
    await act(async () => {});
    expect(getAccountProfile).toHaveBeenCalledTimes(1);
    expect(badge()).toBe(shown);
    if (shown !== null) expect(navButton("Друзья")).toContainElement(document.querySelector(".hub-nav-badge"));
  });

  // Many clicks: on a busy two-core machine they take longer than the default limit.
  it(
    "exactly one control is marked on every page; Панель and the name on the profile page",
    { timeout: 30_000 },
    async () => {
      const user = userEvent.setup();
      renderHub();
      expect(activeMarks()).toEqual(["Алиса", "Панель"]);
      for (const [name, title] of [
        ["Лента", "Лента"],
        ["Друзья", "Друзья"],
        ["Поддержка", "Поддержка"],
        ["Настройки", "Настройки"],
      ]) {
        await user.click(navButton(name));
        expect(activeMarks()).toEqual([expect.stringContaining(name)]);
        expect(toolbar().querySelector(".hub-toolbar-title")).toHaveTextContent(title);
      }
      for (const control of [
        () => navButton("Панель"),
        () => screen.getByRole("button", { name: "Открыть профиль" }),
        () => navButton("Доброе утро"),
      ]) {
        await user.click(navButton("Лента"));
        await user.click(control());
        expect(activeMarks()).toEqual(["Алиса", "Панель"]);
        expect(toolbar().querySelector(".hub-toolbar-title")).toHaveTextContent("Профиль");
      }
    },
  );

  it("a new hub starts on the profile page whatever page the last one showed", async () => {
    const user = userEvent.setup();
    const { unmount } = renderHub();
    await user.click(navButton("Настройки"));
    unmount();
    renderHub();
    expect(activeMarks()).toEqual(["Алиса", "Панель"]);
  });

  it("the invite button does nothing", async () => {
    const user = userEvent.setup();
    renderHub();
    const before = document.body.innerHTML;
    await user.click(screen.getByRole("button", { name: "Пригласить" }));
    expect(document.body.innerHTML).toBe(before);
  });
});

describe("toolbar", () => {
  it("has only the title on the profile, support and settings pages", async () => {
    const user = userEvent.setup();
    renderHub();
    for (const name of ["Поддержка", "Настройки", "Панель"]) {
      await user.click(navButton(name));
      expect(toolbar().children).toHaveLength(1);
    }
  });

  it("gives the feed and friends controls afresh each time their page is entered", { timeout: 30_000 }, async () => {
    const user = userEvent.setup();
    renderHub();
    await user.click(navButton("Лента"));
    const bar = within(toolbar());
    expect(bar.getAllByRole("combobox").map((s) => (s as HTMLSelectElement).selectedOptions[0]?.textContent)).toEqual([
      "Сначала: новые",
      "Все источники",
    ]);
    await user.selectOptions(bar.getByRole("combobox", { name: "Сортировка" }), "popular");
    await user.selectOptions(bar.getByRole("combobox", { name: "Источник" }), "friends");
    await user.type(bar.getByRole("searchbox", { name: "Поиск в ленте" }), "игры");
    // The choices change nothing on the page.
    expect(screen.getByText("В ленте пока ничего нет.")).toBeInTheDocument();

    await user.click(navButton("Друзья"));
    const friendsSearch = within(toolbar()).getByRole("searchbox", { name: "Поиск друзей" });
    expect(friendsSearch).toHaveAttribute("placeholder", "Поиск друзей...");
    await user.type(friendsSearch, "bob");

    await user.click(navButton("Лента"));
    const again = within(toolbar());
    expect(again.getByRole("combobox", { name: "Сортировка" })).toHaveValue("recent");
    expect(again.getByRole("combobox", { name: "Источник" })).toHaveValue("all");
    expect(again.getByRole("searchbox", { name: "Поиск в ленте" })).toHaveValue("");
    expect(again.getByRole("searchbox", { name: "Поиск в ленте" })).toHaveAttribute("placeholder", "Поиск в ленте...");

    await user.click(navButton("Друзья"));
    expect(within(toolbar()).getByRole("searchbox", { name: "Поиск друзей" })).toHaveValue("");
  });
});

describe("feed and friends pages", () => {
  it("the feed shows both empty states, the activity section nested in the feed section", async () => {
    const user = userEvent.setup();
    renderHub();
    await user.click(navButton("Лента"));
    const feed = screen.getByRole("region", { name: "Лента" });
    const activity = within(feed).getByRole("region", { name: "Активность друзей" });
    expect(
      within(feed)
        .getAllByRole("status")
        .map((s) => s.textContent),
    ).toEqual(["В ленте пока ничего нет.", "Пока нет активности друзей."]);
    expect(within(activity).getByRole("status")).toHaveTextContent("Пока нет активности друзей.");
  });

  it("the friends page waits for the profile, then shows the count", async () => {
    const user = userEvent.setup();
    let answer: (profile: AccountProfile) => void = () => {};
    renderHub({ profile: () => new Promise((resolve) => (answer = resolve)) });
    await user.click(navButton("Друзья"));
    const page = screen.getByRole("region", { name: "Активность друзей" });
    expect(page).toHaveTextContent("Загрузка…");
    expect(within(page).getByRole("status")).toHaveTextContent("Пока нет активности друзей.");

    await act(async () => answer(profileOf(alice, 0)));
    expect(page).toHaveTextContent("0 друзей на платформе");
    expect(within(page).getByRole("status")).toHaveTextContent(
      "У вас пока нет друзей. Добавьте их — здесь появится активность.",
    );
  });

  it("after a failed profile load the friends page stays on Загрузка…", async () => {
    const user = userEvent.setup();
    renderHub({ profile: async () => Promise.reject(new Error("HTTP 500")) });
    await act(async () => {});
    await user.click(navButton("Друзья"));
    const page = screen.getByRole("region", { name: "Активность друзей" });
    expect(page).toHaveTextContent("Загрузка…");
    expect(within(page).getByRole("status")).toHaveTextContent("Пока нет активности друзей.");
  });
});

describe("settings page", () => {
  const switches = () =>
    screen.getAllByRole("switch").map((s) => [s.getAttribute("aria-label"), s.getAttribute("aria-checked")]);

  it(
    "a switch flips alone, and every value is back to its default on return, with nothing stored or sent",
    { timeout: 30_000 },
    async () => {
      const user = userEvent.setup();
      const { getAccountProfile, updateAccountProfile } = renderHub();
      await user.click(navButton("Настройки"));

      const fetchSpy = vi.fn();
      vi.stubGlobal("fetch", fetchSpy);
      const invoke = vi.fn();
      window.__TARVO__ = { invoke, transformCallback: vi.fn(), unregisterCallback: vi.fn() };
      const setLocal = vi.spyOn(Storage.prototype, "setItem");

      try {
        expect(switches()).toEqual([
          ["Новые сообщения", "true"],
          ["Активность друзей", "true"],
          ["Упоминания (@)", "true"],
          ["Показывать статус «В сети»", "true"],
          ["Разрешить заявки в друзья", "true"],
          ["Шумоподавление", "true"],
        ]);
        await user.click(screen.getByRole("switch", { name: "Упоминания (@)" }));
        expect(switches().filter(([, on]) => on === "false")).toEqual([["Упоминания (@)", "false"]]);
        expect(screen.getByRole("switch", { name: "Упоминания (@)" })).not.toHaveClass("hub-settings-toggle--on");
        await user.click(screen.getByRole("switch", { name: "Упоминания (@)" }));
        expect(screen.getByRole("switch", { name: "Упоминания (@)" })).toHaveAttribute("aria-checked", "true");

        await user.click(screen.getByRole("switch", { name: "Шумоподавление" }));
        await user.selectOptions(screen.getByRole("combobox", { name: "Тема" }), "light");
        await user.selectOptions(screen.getByRole("combobox", { name: "Язык" }), "en");
        const mic = screen.getByRole("slider", { name: "Громкость микрофона" });
        fireEvent.change(mic, { target: { value: "100" } });
        expect(mic).toHaveValue("100");

        await user.click(navButton("Лента"));
        await user.click(navButton("Настройки"));
        expect(switches().every(([, on]) => on === "true")).toBe(true);
        expect(screen.getByRole("combobox", { name: "Тема" })).toHaveDisplayValue("Тёмная");
        expect(screen.getByRole("combobox", { name: "Язык" })).toHaveDisplayValue("Русский");
        expect(screen.getByRole("slider", { name: "Громкость микрофона" })).toHaveValue("80");
        expect(screen.getByRole("slider", { name: "Громкость собеседников" })).toHaveValue("75");

        expect(fetchSpy).not.toHaveBeenCalled();
        expect(invoke).not.toHaveBeenCalled();
        expect(setLocal).not.toHaveBeenCalled();
        expect(getAccountProfile).toHaveBeenCalledTimes(1);
        expect(updateAccountProfile).not.toHaveBeenCalled();
      } finally {
        delete window.__TARVO__;
        vi.unstubAllGlobals();
      }
    },
  );

  it("lists the groups and the select options in order", async () => {
    const user = userEvent.setup();
    renderHub();
    await user.click(navButton("Настройки"));
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "Уведомления",
      "Внешний вид",
      "Приватность",
      "Звук",
    ]);
    const options = (name: string) =>
      within(screen.getByRole("combobox", { name }))
        .getAllByRole("option")
        .map((o) => [(o as HTMLOptionElement).value, o.textContent]);
    expect(options("Тема")).toEqual([
      ["dark", "Тёмная"],
      ["light", "Светлая"],
      ["system", "Как в системе"],
    ]);
    expect(options("Язык")).toEqual([
      ["ru", "Русский"],
      ["en", "English"],
    ]);
  });
});

describe("support page", () => {
  it("shows the three topics with their items in order", async () => {
    const user = userEvent.setup();
    renderHub();
    await user.click(navButton("Поддержка"));
    const page = screen.getByRole("region", { name: "Справка" });
    expect(page.querySelector(".hub-section-sub")).toHaveTextContent(/^Где найти основные разделы TARVO$/);
    expect(page.querySelector(".tarvo-brand.tarvo-brand--inline")).toHaveTextContent(/^TARVO$/);
    const topics = within(page)
      .getAllByRole("article")
      .map((topic) => [
        within(topic).getByRole("heading").textContent,
        within(topic)
          .getAllByRole("listitem")
          .map((item) => item.querySelector(".hub-help-item-label")?.textContent),
      ]);
    expect(topics).toEqual([
      ["Главная и навигация", ["Профиль", "Панель", "Лента", "Друзья"]],
      ["Серверы, чаты и голос", ["Серверы", "Текстовые каналы", "Голосовые каналы", "Возврат на главную"]],
      ["Аккаунт и настройки", ["Настройки", "Поддержка", "Выход"]],
    ]);
    expect(page).toHaveTextContent(
      "Кнопка «Панель» под профилем — сводка: ваш баннер, новости и краткая активность друзей.",
    );
    expect(page.querySelector(".hub-help-intro")?.textContent).toBe(
      "Краткий путеводитель по приложению. Если нужной функции нет в списке — она может быть в разработке; загляните в ленту новостей на главной панели.",
    );
  });
});

describe("profile load", () => {
  it("hands a changed merged user up once, and keeps to one load while only the user's fields change", async () => {
    const { getAccountProfile, onUserUpdate, rerender, api } = renderHub({
      profile: async () => ({ ...profileOf(alice, 2), bio: "из профиля" }),
    });
    await act(async () => {});
    expect(onUserUpdate).toHaveBeenCalledTimes(1);
    expect(onUserUpdate.mock.calls[0]?.[0]).toMatchObject({ id: 1, bio: "из профиля" });

    rerender(<HomeHub user={{ ...alice, bio: "из профиля", status: "dnd" }} api={api} onUserUpdate={onUserUpdate} />);
    await act(async () => {});
    expect(getAccountProfile).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "an empty reply", reply: undefined },
    { name: "a list", reply: [{ login: "alice", friends_count: 3 }] },
    { name: "a record without a login", reply: { display_name: "x", friends_count: 3 } },
  ])("$name is no profile: the user is left alone and no badge shows", async ({ reply }) => {
    const { onUserUpdate } = renderHub({ profile: async () => reply as unknown as AccountProfile });
    await act(async () => {});
    expect(onUserUpdate).not.toHaveBeenCalled();
    expect(badge()).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("Не удалось загрузить профиль");
  });

  it("an answer that arrives after the hub is gone changes nothing", async () => {
    let answer: (profile: AccountProfile) => void = () => {};
    const { unmount, onUserUpdate } = renderHub({ profile: () => new Promise((resolve) => (answer = resolve)) });
    unmount();
    await act(async () => answer({ ...profileOf(alice, 2), bio: "новое" }));
    expect(onUserUpdate).not.toHaveBeenCalled();
  });
});
