// HS256 JSON Web Tokens: just enough for the backend to issue and check its own tokens.
import { createHmac, timingSafeEqual } from "node:crypto";

const HEADER = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));

function base64url(text) {
  return Buffer.from(text, "utf8").toString("base64url");
}

function signature(key, signingInput) {
  return createHmac("sha256", key).update(signingInput).digest();
}

export function signToken(key, payload) {
  const body = `${HEADER}.${base64url(JSON.stringify(payload))}`;
  return `${body}.${signature(key, body).toString("base64url")}`;
}

// Answers the payload object, or null for anything not signed by `key` with HS256.
export function verifyToken(key, token) {
  if (typeof token !== "string") return null;
  const parts = token.split(".");
  if (parts.length !== 3 || parts.some((p) => !/^[A-Za-z0-9_-]+$/.test(p))) return null;
  const [headerPart, payloadPart, sigPart] = parts;
  // The algorithm is pinned: a token that names another one ("none" above all) is never trusted.
  const header = parseJson(Buffer.from(headerPart, "base64url").toString("utf8"));
  if (!header || header.alg !== "HS256") return null;
  const expected = signature(key, `${headerPart}.${payloadPart}`);
  const given = Buffer.from(sigPart, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  const payload = parseJson(Buffer.from(payloadPart, "base64url").toString("utf8"));
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  return payload;
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
