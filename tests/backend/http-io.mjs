// Reading request bodies and writing replies; every reply carries the cross-origin header.

export const MAX_BODY_BYTES = 4 * 1024 * 1024;

export const CORS_ORIGIN = { "Access-Control-Allow-Origin": "*" };

// The cross-origin header of one reply: "*" unless the server admits listed origins only, in which case
// it set res.corsOrigin to the admitted origin (echoed, so caches must vary by it) or to null (none).
function corsOf(res) {
  if (res.corsOrigin === undefined) return CORS_ORIGIN;
  if (res.corsOrigin === null) return {};
  return { "Access-Control-Allow-Origin": res.corsOrigin, Vary: "Origin" };
}
export const CORS_PREFLIGHT = {
  ...CORS_ORIGIN,
  "Access-Control-Allow-Methods": "GET, POST, PATCH, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type",
};

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Answers { raw, tooLarge }. An oversized body is still drained, so the client can read the 413 instead of
// seeing its upload cut off.
export function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      if (!tooLarge) chunks.push(chunk);
    });
    req.on("end", () => resolve({ raw: tooLarge ? "" : Buffer.concat(chunks).toString("utf8"), tooLarge }));
    req.on("error", reject);
  });
}

// A parsed body as the object a route reads its fields from; no body reads as an empty object.
export function objectBody(body) {
  if (body === undefined) return {};
  if (body === null || typeof body !== "object" || Array.isArray(body))
    throw new HttpError(400, "JSON object expected");
  return body;
}

// Answers { ok: true, value } (value undefined for an empty body) or { ok: false }.
export function parseJsonBody(raw) {
  if (raw.trim() === "") return { ok: true, value: undefined };
  try {
    return { ok: true, value: JSON.parse(raw) };
  } catch {
    return { ok: false };
  }
}

export function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, {
    ...corsOf(res),
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(body),
  });
  res.end(body);
}

export function sendError(res, status, message) {
  sendJson(res, status, { error: message });
}

export function sendEmpty(res, status, extraHeaders = {}) {
  const { "Access-Control-Allow-Origin": _any, ...others } = extraHeaders;
  const headers = { ...corsOf(res), ...others };
  // A 204 must carry no length at all; other statuses say "empty" explicitly.
  if (status !== 204) headers["Content-Length"] = 0;
  res.writeHead(status, headers);
  res.end();
}

// An error reply written straight onto a socket that has no response object (a refused upgrade, a request
// too broken to parse); the connection closes after it.
export function endSocketWithError(socket, status, reason, message) {
  const body = JSON.stringify({ error: message });
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\n` +
      "Connection: close\r\n" +
      "Access-Control-Allow-Origin: *\r\n" +
      "Content-Type: application/json; charset=utf-8\r\n" +
      `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
  );
}

export function sendRaw(res, status, contentType, body) {
  const headers = { ...corsOf(res) };
  if (contentType) headers["Content-Type"] = contentType;
  if (status === 204 || status === 304) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  headers["Content-Length"] = Buffer.byteLength(body);
  res.writeHead(status, headers);
  res.end(body);
}
