const russianTexts: Readonly<Record<string, string>> = {
  "Login taken": "Этот логин уже занят",
  "Invalid credentials": "Неверный логин или пароль",
  "login and password required": "Введите логин и пароль",
  "Internal server error": "Внутренняя ошибка сервера",
};

/** The Russian form of a backend error text; any other text, other letter case included, comes back as it is. */
export function translateAuthError(text: string): string {
  return Object.prototype.hasOwnProperty.call(russianTexts, text) ? russianTexts[text] : text;
}
