import { getApiBaseUrl } from "./baseUrl";
import { buildHeaders, htmlResponseError, interpretReply, isHtmlBody, parseJsonText } from "./replyPipeline";
import { CALL_TIME_LIMIT_MS, HISTORY_TIME_LIMIT_MS, UPLOAD_TIME_LIMIT_MS, withinTimeLimit } from "./requestDeadline";
import { buildSocketUrl } from "./socketUrl";
import { readStoredToken } from "./storedToken";
import type { AccountProfile, AuthResponse, Channel, Group, Message, ProfilePatch, User, VoiceToken } from "./types";

export interface ApiClientOptions {
  /** Prefix of every request URL; an empty text counts. Defaults to the module-wide base URL. */
  baseUrl?: string | null;
  /** Token source, asked anew for every request and every socket. */
  getToken?: () => string | null;
}

interface RequestOptions {
  method?: "GET" | "POST" | "PATCH";
  body?: unknown;
  /** How long the request may take, its answer read in full; CALL_TIME_LIMIT_MS when left out. */
  timeLimitMs?: number;
  /** Ends the request early: it fails with the signal's reason. */
  signal?: AbortSignal;
}

/** Whether a profile change carries a picture's bytes (a data URL) rather than a short text or a link. */
function sendsPicture(patch: ProfilePatch): boolean {
  return [patch.avatar_url, patch.banner_url].some((url) => typeof url === "string" && url.startsWith("data:"));
}

/** Ids go into paths and queries encoded; numeric ids come out as the same decimal text. */
function pathId(id: number | string): string {
  return encodeURIComponent(String(id));
}

/**
 * The web UI's only road to the chat backend. It caches nothing and retries nothing. Every request has a
 * time limit fitting its kind (see requestDeadline.ts): past it the request is aborted and fails with
 * NoAnswerInTime. A call that succeeds with 204 or an empty body yields undefined, whatever the method.
 */
export class ApiClient {
  readonly baseUrl: string;
  readonly getToken: () => string | null;

  constructor(options: ApiClientOptions = {}) {
    this.baseUrl = typeof options.baseUrl === "string" ? options.baseUrl : getApiBaseUrl();
    this.getToken = options.getToken ?? readStoredToken;
  }

  login(login: string, password: string): Promise<AuthResponse | undefined> {
    return this.request("/api/auth/login", { method: "POST", body: { login, password } });
  }

  register(login: string, password: string): Promise<AuthResponse | undefined> {
    return this.request("/api/auth/register", { method: "POST", body: { login, password } });
  }

  getGroups(): Promise<Group[] | undefined> {
    return this.request("/api/groups");
  }

  createGroup(name: string, icon_url?: string | null): Promise<unknown> {
    return this.request("/api/groups", { method: "POST", body: { name, icon_url } });
  }

  joinGroup(id: number): Promise<unknown> {
    return this.request(`/api/groups/${pathId(id)}/join`, { method: "POST" });
  }

  getChannels(groupId: number): Promise<Channel[] | undefined> {
    return this.request(`/api/channels?group_id=${pathId(groupId)}`);
  }

  createChannel(group_id: number, name: string, type: string = "text"): Promise<unknown> {
    return this.request("/api/channels", { method: "POST", body: { group_id, name, type } });
  }

  /** The channel's newest `limit` messages; `signal` ends the request early. */
  getMessages(channelId: number, limit: number = 50, signal?: AbortSignal): Promise<Message[] | undefined> {
    return this.request(`/api/messages?channel_id=${pathId(channelId)}&limit=${pathId(limit)}`, {
      timeLimitMs: HISTORY_TIME_LIMIT_MS,
      signal,
    });
  }

  sendMessage(channel_id: number, body: string): Promise<Message | undefined> {
    return this.request("/api/messages", { method: "POST", body: { channel_id, body } });
  }

  getVoiceToken(channel_id: number): Promise<VoiceToken | undefined> {
    return this.request("/api/voice/rtc/token", { method: "POST", body: { channel_id } });
  }

  getAccountProfile(): Promise<AccountProfile | undefined> {
    return this.request("/api/account/profile");
  }

  updateAccountProfile(patch: ProfilePatch): Promise<User | undefined> {
    return this.request("/api/account/profile", {
      method: "PATCH",
      body: patch,
      timeLimitMs: sendsPicture(patch) ? UPLOAD_TIME_LIMIT_MS : CALL_TIME_LIMIT_MS,
    });
  }

  /**
   * Opens the live socket and returns it still connecting. Every text frame that parses as JSON goes
   * to onMessage; anything else, and a failing onMessage, is dropped so later frames still arrive.
   * The caller owns the socket: it subscribes, watches and closes it.
   */
  connectWebSocket(onMessage: (event: unknown) => void): WebSocket {
    const url = buildSocketUrl(this.baseUrl, this.getToken(), window.location.href);
    const socket = new WebSocket(url);
    socket.onmessage = (frame: MessageEvent) => {
      if (typeof frame.data !== "string") return;
      try {
        onMessage(JSON.parse(frame.data) as unknown);
      } catch {
        // A broken frame or a failing handler must not stop the frames after it.
      }
    };
    return socket;
  }

  async request<T>(path: string, options: RequestOptions = {}): Promise<T | undefined> {
    const hasBody = options.body !== undefined;
    const init: RequestInit = {
      method: options.method ?? "GET",
      headers: this.headers(hasBody),
      body: hasBody ? JSON.stringify(options.body) : undefined,
    };
    // The limit covers the body too: an answer that stalls half-way holds its connection as much.
    const reply = await withinTimeLimit(
      options.timeLimitMs ?? CALL_TIME_LIMIT_MS,
      async (signal) => {
        const response = await fetch(this.baseUrl + path, { ...init, signal });
        const contentType = response.headers.get("content-type") ?? "";
        return { status: response.status, contentType, body: await response.text() };
      },
      options.signal,
    );
    return interpretReply(reply) as T | undefined;
  }

  headers(hasBody = true): Record<string, string> {
    return buildHeaders(this.getToken(), hasBody);
  }

  isHtmlBody(contentType: string, body: string): boolean {
    return isHtmlBody(contentType, body);
  }

  htmlResponseError(): Error {
    return htmlResponseError();
  }

  parseJsonText(body: string): unknown {
    return parseJsonText(body);
  }
}

export function createApiClient(options?: ApiClientOptions): ApiClient {
  return new ApiClient(options);
}
