// A small W3C WebDriver client over plain HTTP, enough to drive WebKitWebDriver.

export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(status, error, message) {
    super(`${error} (HTTP ${status}): ${message}`);
    this.name = "WebDriverError";
    this.status = status;
    this.error = error;
  }
}

async function request(base, method, path, body, timeoutMs) {
  const init = { method, headers: {}, signal: AbortSignal.timeout(timeoutMs) };
  if (body !== undefined) {
    init.headers["content-type"] = "application/json; charset=utf-8";
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(base + path, init);
  } catch (e) {
    // The abort arrives as a DOMException, which the test runner cannot report across processes (it
    // shows as "{}"): say which command went unanswered.
    if (e?.name === "TimeoutError") throw new Error(`WebDriver ${method} ${path}: no answer within ${timeoutMs} ms`);
    throw e;
  }
  const text = await res.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(res.status, "invalid response", text.slice(0, 500));
  }
  const value = parsed.value;
  // Errors come with a failure status; a script's own result may well hold an `error` field.
  if (!res.ok) {
    throw new WebDriverError(res.status, value?.error ?? "unknown error", value?.message ?? text.slice(0, 500));
  }
  return value;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  toJSON() {
    return { [ELEMENT_KEY]: this.id };
  }

  #path(suffix) {
    return `/element/${encodeURIComponent(this.id)}${suffix}`;
  }

  click() {
    return this.session.command("POST", this.#path("/click"), {});
  }

  sendKeys(text) {
    return this.session.command("POST", this.#path("/value"), { text: String(text) });
  }

  text() {
    return this.session.command("GET", this.#path("/text"));
  }

  attribute(name) {
    return this.session.command("GET", this.#path(`/attribute/${encodeURIComponent(name)}`));
  }

  rect() {
    return this.session.command("GET", this.#path("/rect"));
  }
}

export class Session {
  constructor(base, id, capabilities, timeoutMs) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
    this.timeoutMs = timeoutMs;
  }

  command(method, suffix, body, timeoutMs = this.timeoutMs) {
    return request(this.base, method, `/session/${encodeURIComponent(this.id)}${suffix}`, body, timeoutMs);
  }

  // A refused load never finishes, so the driver may not answer; callers that expect a refusal pass a
  // shorter limit than the session's.
  navigate(url, timeoutMs = this.timeoutMs) {
    return this.command("POST", "/url", { url }, timeoutMs);
  }

  currentUrl() {
    return this.command("GET", "/url");
  }

  title() {
    return this.command("GET", "/title");
  }

  setTimeouts({ script, pageLoad, implicit }) {
    return this.command("POST", "/timeouts", { script, pageLoad, implicit });
  }

  #element(value) {
    if (!value || typeof value[ELEMENT_KEY] !== "string") throw new Error("not an element reference");
    return new Element(this, value[ELEMENT_KEY]);
  }

  async findElement(css) {
    return this.#element(await this.command("POST", "/element", { using: "css selector", value: css }));
  }

  // For what CSS cannot say, such as the input a label names.
  async findElementByXPath(xpath) {
    return this.#element(await this.command("POST", "/element", { using: "xpath", value: xpath }));
  }

  async findElements(css) {
    const list = await this.command("POST", "/elements", { using: "css selector", value: css });
    return list.map((v) => this.#element(v));
  }

  // Arguments may include Element values; they travel as element references.
  executeSync(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // The script gets its arguments followed by the completion callback as the last argument.
  executeAsync(script, args = [], timeoutMs) {
    return this.command("POST", "/execute/async", { script, args }, timeoutMs);
  }

  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  switchToFrame(id) {
    return this.command("POST", "/frame", { id });
  }

  switchToParentFrame() {
    return this.command("POST", "/frame/parent", {});
  }

  async delete() {
    await request(this.base, "DELETE", `/session/${encodeURIComponent(this.id)}`, undefined, this.timeoutMs);
  }
}

// Opens a session in which the driver starts `binary` with `args`.
export async function newSession(base, { binary, args = [], timeoutMs = 30_000 } = {}) {
  const value = await request(
    base,
    "POST",
    "/session",
    { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } },
    timeoutMs,
  );
  return new Session(base, value.sessionId, value.capabilities, timeoutMs);
}

export async function driverStatus(base, timeoutMs = 2_000) {
  return request(base, "GET", "/status", undefined, timeoutMs);
}
