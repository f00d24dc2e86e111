// What tests read back: requests and WebSocket events in the order they happened, with every secret blanked.

export const REDACTED = "[REDACTED]";

const SECRET_HEADERS = new Set(["authorization", "cookie"]);
const SECRET_QUERY = new Set(["token"]);
// Passwords arrive in login and register bodies; the log keeps that one was sent, not what it was.
const SECRET_BODY_FIELDS = new Set(["password"]);

export function redactHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) out[name] = SECRET_HEADERS.has(name) ? REDACTED : value;
  return out;
}

export function redactQuery(searchParams) {
  const out = {};
  for (const [name, value] of searchParams) out[name] = SECRET_QUERY.has(name) ? REDACTED : value;
  return out;
}

function redactBody(body) {
  if (!body || typeof body !== "object" || Array.isArray(body)) return body;
  const out = {};
  for (const [name, value] of Object.entries(body)) out[name] = SECRET_BODY_FIELDS.has(name) ? REDACTED : value;
  return out;
}

export class ActivityLog {
  #seq = 0;
  #requests = [];
  #events = [];

  // body: the parsed JSON, null when there was none; invalidJson marks a body that did not parse. Answers the
  // request's seq, which events about it name.
  request({ method, path, searchParams, headers, body, invalidJson = false }) {
    const seq = ++this.#seq;
    this.#requests.push({
      seq,
      at: new Date().toISOString(),
      method,
      path,
      query: redactQuery(searchParams),
      headers: redactHeaders(headers),
      body: redactBody(body ?? null),
      ...(invalidJson ? { invalidJson: true } : {}),
    });
    return seq;
  }

  // kind: "open", "close", "client-frame", "server-frame", "upgrade-held" (an upgrade left unanswered),
  // "silenced", "dropped" (a socket closed by the server as it opened), "swallowed" (a request left without an
  // answer for good) or "swallow-ended" (its connection ended).
  event(kind, fields) {
    this.#events.push({ seq: ++this.#seq, at: new Date().toISOString(), kind, ...fields });
  }

  snapshot() {
    return structuredClone({ requests: this.#requests, events: this.#events });
  }

  clear() {
    this.#requests = [];
    this.#events = [];
  }
}
