// Per-route reply overrides: a test makes one route answer what it likes, once or until cleared.

// Checks and normalises the route a control is meant for (method, "*" for any, and path without its query);
// throws a TypeError naming `what` for a bad one. Holds and overrides pick their requests the same way.
export function normalizeRoute({ method = "*", path }, what) {
  if (typeof path !== "string" || !path.startsWith("/")) throw new TypeError(`${what} path must start with /`);
  if (path.includes("?")) throw new TypeError(`${what} path is matched without its query`);
  if (typeof method !== "string" || method === "") throw new TypeError(`${what} method must be a text`);
  return { method: method.toUpperCase(), path };
}

// Whether a request is on the route; "*" leaves preflights alone: a browser's OPTIONS must not be taken for
// the call after it.
export function onRoute(route, method, path) {
  return route.path === path && (route.method === method || (route.method === "*" && method !== "OPTIONS"));
}

// Checks an override's query: parameters, each with the one text value a request must carry for it.
function normalizeQuery(query) {
  if (query === undefined) return {};
  if (!query || typeof query !== "object" || Array.isArray(query)) throw new TypeError("query must be an object");
  for (const value of Object.values(query)) {
    if (typeof value !== "string") throw new TypeError("query values are texts, as in the URL");
  }
  return { ...query };
}

// Checks and normalises an override; throws a TypeError with a readable text for a bad one.
export function normalizeOverride(o) {
  if (!o || typeof o !== "object" || Array.isArray(o)) throw new TypeError("override must be an object");
  const { status, contentType, body = "", delayMs = 0, sticky = false } = o;
  const { method, path } = normalizeRoute(o, "override");
  const query = normalizeQuery(o.query);
  if (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599)) {
    throw new TypeError("override status must be a whole number from 200 to 599");
  }
  if (contentType !== undefined && typeof contentType !== "string") throw new TypeError("contentType must be a text");
  if (typeof body !== "string") throw new TypeError("override body is raw text: send a string");
  if (!(Number.isFinite(delayMs) && delayMs >= 0)) throw new TypeError("delayMs must be a number of 0 or more");
  if (typeof sticky !== "boolean") throw new TypeError("sticky must be true or false");
  return {
    method,
    path,
    query,
    // No status: the override only delays, then the route answers as usual.
    status: status ?? null,
    contentType: contentType ?? (status === undefined || status === 204 ? "" : "application/json"),
    body: status === 204 ? "" : body,
    delayMs,
    sticky,
  };
}

export class Overrides {
  #list = [];
  #nextId = 1;

  add(o) {
    const entry = { id: this.#nextId++, ...normalizeOverride(o) };
    this.#list.push(entry);
    return entry.id;
  }

  // The first override set for this method and path whose query parameters the request carries (the
  // request may carry more); a one-shot one is used up by being taken.
  take(method, path, searchParams = new URLSearchParams()) {
    const index = this.#list.findIndex(
      (e) =>
        onRoute(e, method, path) && Object.entries(e.query).every(([name, value]) => searchParams.get(name) === value),
    );
    if (index < 0) return null;
    const entry = this.#list[index];
    if (!entry.sticky) this.#list.splice(index, 1);
    return entry;
  }

  clear() {
    this.#list = [];
  }

  list() {
    return this.#list.map((e) => ({ ...e, query: { ...e.query } }));
  }
}
