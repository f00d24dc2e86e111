import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthResponse } from "../api";
import { pending } from "../api/testing";
import { AuthScreen } from "./AuthScreen";
import { translateAuthError } from "./translateAuthError";

const api = vi.hoisted(() => ({
  login: vi.fn<(login: string, password: string) => Promise<unknown>>(),
  register: vi.fn<(login: string, password: string) => Promise<unknown>>(),
}));
const localDb = vi.hoisted(() => ({ initLocalDb: vi.fn<() => Promise<void>>() }));

vi.mock("../api", async (importActual) => ({ ...(await importActual<object>()), createApiClient: () => api }));
vi.mock("../localdb", async (importActual) => ({ ...(await importActual<object>()), ...localDb }));

const answer: AuthResponse = {
  token: "jwt.token.sig",
  user: { id: 1, login: "ann", display_name: null, avatar_url: null, banner_url: null, bio: null, status: "online" },
};

const deferred = <T,>() => pending<T>();

// Found by their labels, as a user finds them; each is looked up when read, so an absent field fails there.
const inputs = () => ({
  get login() {
    return screen.getByLabelText("Логин");
  },
  get password() {
    return screen.getByLabelText("Пароль");
  },
  get confirmation() {
    return screen.getByLabelText("Подтверждение пароля");
  },
});
const errorBox = () => screen.queryByRole("alert");
const submitButton = () => screen.getByRole("button", { name: /Войти|Вход…|Зарегистрироваться|Регистрация…/ });

function renderScreen(onAuthenticated = vi.fn()) {
  render(<AuthScreen onAuthenticated={onAuthenticated} />);
  return onAuthenticated;
}

beforeEach(() => {
  api.login.mockReset();
  api.register.mockReset();
  localDb.initLocalDb.mockReset().mockResolvedValue(undefined);
});

describe("translateAuthError", () => {
  it.each([
    ["Login taken", "Этот логин уже занят"],
    ["Invalid credentials", "Неверный логин или пароль"],
    ["login and password required", "Введите логин и пароль"],
    ["Internal server error", "Внутренняя ошибка сервера"],
    ["invalid credentials", "invalid credentials"],
    ["HTTP 500", "HTTP 500"],
    ["toString", "toString"],
  ])("%j -> %j", (text, shown) => {
    expect(translateAuthError(text)).toBe(shown);
  });
});

describe("sign-in", () => {
  it("saves, then tells the owner, then opens the database, and sends the trimmed login", async () => {
    const order: string[] = [];
    api.login.mockResolvedValue(answer);
    localDb.initLocalDb.mockImplementation(async () => {
      order.push("open database");
    });
    const onAuthenticated = renderScreen(
      vi.fn(() => order.push(`told, stored token ${sessionStorage.getItem("tarvo_token")}`)),
    );
    const user = userEvent.setup();
    await user.type(inputs().login, "  ann  ");
    await user.type(inputs().password, " pw ");
    await user.click(submitButton());
    expect(api.login).toHaveBeenCalledWith("ann", " pw ");
    expect(onAuthenticated).toHaveBeenCalledWith(answer.token, answer.user);
    expect(order).toEqual(["told, stored token jwt.token.sig", "open database"]);
    expect(localStorage.getItem("tarvo_remember_me")).toBe("false");
    expect(localStorage.getItem("tarvo_token")).toBeNull();
  });

  it("still opens the database when the owner replaces the screen at once", async () => {
    api.login.mockResolvedValue(answer);
    const { rerender } = render(<AuthScreen onAuthenticated={() => rerender(<p>signed in</p>)} />);
    await userEvent.setup().click(submitButton());
    expect(screen.getByText("signed in")).toBeInTheDocument();
    expect(localDb.initLocalDb).toHaveBeenCalledTimes(1);
  });

  it("sends empty fields as they are", async () => {
    api.login.mockRejectedValue(new Error("login and password required"));
    renderScreen();
    await userEvent.setup().click(submitButton());
    expect(api.login).toHaveBeenCalledWith("", "");
    expect(errorBox()).toHaveTextContent("Введите логин и пароль");
  });

  it("keeps the button busy until the database has opened", async () => {
    api.login.mockResolvedValue(answer);
    const open = deferred<void>();
    localDb.initLocalDb.mockReturnValue(open.promise);
    renderScreen();
    await userEvent.setup().click(submitButton());
    expect(submitButton()).toHaveTextContent("Вход…");
    expect(submitButton()).toBeDisabled();
    await act(async () => open.resolve());
    expect(submitButton()).toHaveTextContent("Войти");
    expect(submitButton()).toBeEnabled();
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["backend text translated", () => Promise.reject(new Error("Invalid credentials")), "Неверный логин или пароль"],
    ["other case shown unchanged", () => Promise.reject(new Error("invalid credentials")), "invalid credentials"],
    ["status without body", () => Promise.reject(new Error("HTTP 500")), "HTTP 500"],
    ["markup shown as text", () => Promise.reject(new Error("<b>down</b>")), "<b>down</b>"],
    ["failure without message object", () => Promise.reject("boom"), "Не удалось войти"],
    ["success without a body", () => Promise.resolve(undefined), "Не удалось войти"],
    ["success without a token", () => Promise.resolve({ user: answer.user }), "Не удалось войти"],
    ["success with an empty token", () => Promise.resolve({ token: "", user: answer.user }), "Не удалось войти"],
    ["success without a user", () => Promise.resolve({ token: "t" }), "Не удалось войти"],
    ["success with user null", () => Promise.resolve({ token: "t", user: null }), "Не удалось войти"],
  ])("%s", async (_name, reply, shown) => {
    api.login.mockImplementation(reply);
    const onAuthenticated = renderScreen();
    await userEvent.setup().click(submitButton());
    expect(errorBox()?.textContent).toBe(shown);
    expect(errorBox()?.querySelector("b")).toBeNull();
    expect(onAuthenticated).not.toHaveBeenCalled();
    expect(sessionStorage.getItem("tarvo_token")).toBeNull();
    expect(localStorage.getItem("tarvo_token")).toBeNull();
  });

  it("an empty failure text leaves no error box, and an earlier text is gone", async () => {
    api.login.mockRejectedValueOnce(new Error("Invalid credentials")).mockRejectedValueOnce(new Error(""));
    renderScreen();
    const user = userEvent.setup();
    await user.click(submitButton());
    expect(errorBox()).not.toBeNull();
    await user.click(submitButton());
    expect(errorBox()).toBeNull();
  });

  it("a failing database open keeps the session and the owner told, and shows the default text", async () => {
    api.login.mockResolvedValue(answer);
    localDb.initLocalDb.mockRejectedValue("unable to open database file");
    const onAuthenticated = renderScreen();
    await userEvent.setup().click(submitButton());
    expect(onAuthenticated).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem("tarvo_token")).toBe(answer.token);
    expect(errorBox()).toHaveTextContent("Не удалось войти");
  });

  it("Enter submits, but not while busy", async () => {
    const reply = deferred<unknown>();
    api.login.mockReturnValue(reply.promise);
    renderScreen();
    const { login, password } = inputs();
    fireEvent.keyDown(password, { key: "Enter" });
    fireEvent.keyDown(login, { key: "Enter" });
    fireEvent.keyDown(password, { key: "Enter" });
    expect(api.login).toHaveBeenCalledTimes(1);
    await act(async () => reply.resolve(answer));
    fireEvent.keyDown(login, { key: "a" });
    expect(api.login).toHaveBeenCalledTimes(1);
  });

  it("starts the remember box from the stored choice and saves where it says", async () => {
    localStorage.setItem("tarvo_remember_me", "true");
    api.login.mockResolvedValue(answer);
    renderScreen();
    const box = screen.getByRole("checkbox", { name: "Запомнить меня" });
    expect(box).toBeChecked();
    const user = userEvent.setup();
    await user.click(screen.getByText("Запомнить меня"));
    expect(box).not.toBeChecked();
    await user.click(box);
    await user.click(submitButton());
    expect(localStorage.getItem("tarvo_token")).toBe(answer.token);
    expect(localStorage.getItem("tarvo_remember_me")).toBe("true");
  });
});

describe("registration", () => {
  async function openRegistration() {
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: "Регистрация" }));
    return user;
  }

  it.each<[string, string, string, string, string | null]>([
    ["blank login", "   ", "pw", "pw", "Введите логин и пароль"],
    ["empty password and confirmation", "ann", "", "", "Введите логин и пароль"],
    ["emptiness checked before the match", "", "a", "b", "Введите логин и пароль"],
    ["confirmation differs in case", "ann", "Secret", "secret", "Пароли не совпадают"],
    ["blank password typed twice passes", "ann", "  ", "  ", null],
  ])("%s", async (_name, login, password, confirmation, problem) => {
    api.register.mockResolvedValue(answer);
    renderScreen();
    const user = await openRegistration();
    const fields = inputs();
    if (login) await user.type(fields.login, login);
    if (password) await user.type(fields.password, password);
    if (confirmation) await user.type(fields.confirmation, confirmation);
    await user.click(submitButton());
    if (problem === null) {
      expect(api.register).toHaveBeenCalledWith(login.trim(), password);
    } else {
      expect(errorBox()).toHaveTextContent(problem);
      expect(api.register).not.toHaveBeenCalled();
      expect(submitButton()).toHaveTextContent("Зарегистрироваться");
    }
  });

  it("always remembers the session, whatever the box said", async () => {
    api.register.mockResolvedValue(answer);
    const onAuthenticated = renderScreen();
    expect(screen.getByRole("checkbox")).not.toBeChecked();
    const user = await openRegistration();
    expect(screen.queryByRole("checkbox")).toBeNull();
    const fields = inputs();
    await user.type(fields.login, " newbie ");
    await user.type(fields.password, "pw");
    await user.type(fields.confirmation, "pw");
    fireEvent.keyDown(fields.login, { key: "Enter" });
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalled());
    expect(api.register).toHaveBeenCalledWith("newbie", "pw");
    expect(api.login).not.toHaveBeenCalled();
    expect(localStorage.getItem("tarvo_token")).toBe(answer.token);
    expect(localStorage.getItem("tarvo_remember_me")).toBe("true");
    expect(sessionStorage.getItem("tarvo_token")).toBeNull();
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["login taken", () => Promise.reject(new Error("Login taken")), "Этот логин уже занят"],
    ["no message object", () => Promise.reject("x"), "Не удалось зарегистрироваться"],
    ["success without a token", () => Promise.resolve({ user: answer.user }), "Не удалось зарегистрироваться"],
  ])("%s", async (_name, reply, shown) => {
    api.register.mockImplementation(reply);
    renderScreen();
    const user = await openRegistration();
    const fields = inputs();
    await user.type(fields.login, "ann");
    await user.type(fields.password, "pw");
    await user.type(fields.confirmation, "pw");
    await user.click(submitButton());
    expect(errorBox()).toHaveTextContent(shown);
    expect(localStorage.getItem("tarvo_token")).toBeNull();
  });
});

describe("tabs", () => {
  it("switching clears the confirmation and the error but keeps login and password", async () => {
    renderScreen();
    const user = userEvent.setup();
    await user.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(screen.getByRole("tab", { name: "Регистрация" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Создайте аккаунт")).toBeInTheDocument();
    await user.type(inputs().login, "ann");
    await user.type(inputs().password, "pw");
    await user.type(inputs().confirmation, "other");
    await user.click(submitButton());
    expect(errorBox()).toHaveTextContent("Пароли не совпадают");
    await user.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(errorBox()).toBeNull();
    expect(inputs().confirmation).toHaveValue("");
    await user.click(screen.getByRole("tab", { name: "Вход" }));
    expect(inputs().password).toHaveAttribute("autocomplete", "current-password");
    await user.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(inputs().login).toHaveValue("ann");
    expect(inputs().password).toHaveValue("pw");
    expect(inputs().confirmation).toHaveValue("");
  });

  it("a switch during a sign-in keeps the attempt a sign-in with its own values", async () => {
    const reply = deferred<unknown>();
    api.login.mockReturnValue(reply.promise);
    const onAuthenticated = renderScreen();
    const user = userEvent.setup();
    await user.type(inputs().login, "ann");
    await user.click(submitButton());
    await user.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(submitButton()).toHaveTextContent("Регистрация…");
    expect(submitButton()).toBeDisabled();
    await user.type(inputs().login, "zzz");
    await act(async () => reply.resolve(answer));
    expect(api.login).toHaveBeenCalledWith("ann", "");
    expect(api.register).not.toHaveBeenCalled();
    expect(onAuthenticated).toHaveBeenCalledWith(answer.token, answer.user);
    expect(submitButton()).toHaveTextContent("Зарегистрироваться");
    expect(sessionStorage.getItem("tarvo_token")).toBe(answer.token);
  });
});
