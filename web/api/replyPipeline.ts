// The pure part of the request pipeline: headers for a request, and a fetched reply turned into a
// value or one error message.
import { isRecord } from "./jsonRecord";
import { API_UNAVAILABLE_TEXT, INVALID_JSON_TEXT } from "./replyErrors";

export function buildHeaders(token: string | null, hasBody: boolean): Record<string, string> {
  const headers: Record<string, string> = {};
  if (hasBody) headers["Content-Type"] = "application/json";
  if (typeof token === "string" && token !== "") headers.Authorization = `Bearer ${token}`;
  return headers;
}

/** A web page, not an API reply: by content type, or by a body that opens like an HTML document. */
export function isHtmlBody(contentType: string, body: string): boolean {
  if (contentType.toLowerCase().includes("text/html")) return true;
  const head = body.trimStart().slice(0, 9).toLowerCase();
  return head.startsWith("<!doctype") || head.startsWith("<html");
}

export function htmlResponseError(): Error {
  return new Error(API_UNAVAILABLE_TEXT);
}

export function parseJsonText(body: string): unknown {
  try {
    return JSON.parse(body) as unknown;
  } catch {
    throw new Error(INVALID_JSON_TEXT);
  }
}

function errorMessageOf(status: number, body: string): string {
  const fallback = `HTTP ${status}`;
  if (body === "") return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return fallback;
  }
  if (!isRecord(parsed)) return fallback;
  const error = parsed.error;
  if (error === undefined || error === null) return fallback;
  if (typeof error === "string") return error;
  if (typeof error === "object") return JSON.stringify(error);
  return String(error);
}

/** A reply outside 200-299: the message the views show, and the status it came with. */
export class ApiError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

/**
 * The backend refused the token itself (401 or 403). Every other failure (no answer, a server error, a
 * page that is not the API) says nothing about the session.
 */
export function isSessionRejection(failure: unknown): boolean {
  return failure instanceof ApiError && (failure.status === 401 || failure.status === 403);
}

/** The reply as the pipeline reads it: status, content type ("" when absent) and the whole body text. */
export interface FetchedReply {
  status: number;
  contentType: string;
  body: string;
}

/** Turns a fetched reply into its value (undefined for no value) or throws an Error with the message. */
export function interpretReply(reply: FetchedReply): unknown {
  const { status, contentType, body } = reply;
  if (isHtmlBody(contentType, body)) throw htmlResponseError();
  if (status < 200 || status > 299) throw new ApiError(status, errorMessageOf(status, body));
  if (status === 204 || body === "") return undefined;
  return parseJsonText(body);
}
