// The live socket at /ws: checks the token on upgrade, keeps each socket's channel subscriptions, fans out frames.
import { WebSocketServer } from "ws";
import { redactQuery } from "./activity-log.mjs";
import { endSocketWithError } from "./http-io.mjs";

export class SocketHub {
  #wss = new WebSocketServer({ noServer: true });
  #clients = new Map(); // ws -> { id, userId, channels: Set, silent }
  #nextId = 1;
  #log;
  #authenticate;
  // While set, every socket is closed by the server this many ms after it opens: a backend that keeps falling over.
  #dropAfterMs = null;

  // authenticate(token) answers the user or null.
  constructor({ log, authenticate }) {
    this.#log = log;
    this.#authenticate = authenticate;
  }

  handleUpgrade(req, socket, head, url) {
    if (url.pathname !== "/ws") return endSocketWithError(socket, 404, "Not Found", "Not found");
    const user = this.#authenticate(url.searchParams.get("token") ?? "");
    if (!user) return endSocketWithError(socket, 401, "Unauthorized", "Invalid token");
    this.#wss.handleUpgrade(req, socket, head, (ws) => this.#accept(ws, user, url));
  }

  #accept(ws, user, url) {
    const client = { id: this.#nextId++, userId: user.id, channels: new Set(), silent: false };
    this.#clients.set(ws, client);
    this.#log.event("open", { socket: client.id, user_id: user.id, query: redactQuery(url.searchParams) });

    ws.on("message", (data, isBinary) => {
      // A silenced socket's frames are lost on the way: the server never sees them.
      if (client.silent) return;
      const text = isBinary ? null : data.toString("utf8");
      this.#log.event("client-frame", { socket: client.id, data: text ?? `<binary ${data.length} bytes>` });
      if (text !== null) this.#onFrame(client, text);
    });
    ws.on("close", (code, reason) => {
      this.#clients.delete(ws);
      this.#log.event("close", { socket: client.id, code, reason: reason.toString("utf8") });
    });
    ws.on("error", () => {}); // a broken peer ends in "close"; nothing else to do
    if (this.#dropAfterMs !== null) this.#dropLater(ws, client, this.#dropAfterMs);
  }

  /** Every socket opened from now on is closed by the server `afterMs` after it opens; null stops that. */
  dropAfter(afterMs) {
    if (afterMs !== null && !(Number.isFinite(afterMs) && afterMs >= 0)) {
      throw new TypeError("afterMs must be a number of 0 or more");
    }
    this.#dropAfterMs = afterMs;
  }

  #dropLater(ws, client, afterMs) {
    const drop = () => {
      if (ws.readyState !== ws.OPEN) return;
      this.#log.event("dropped", { socket: client.id });
      ws.close(1012, "dropped by the test backend");
    };
    if (afterMs === 0) return drop();
    const timer = setTimeout(drop, afterMs);
    ws.once("close", () => clearTimeout(timer));
  }

  // Only subscribe and unsubscribe mean anything; every other frame is ignored.
  #onFrame(client, text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (!frame || typeof frame !== "object" || !Number.isInteger(frame.channel_id)) return;
    if (frame.type === "subscribe") client.channels.add(frame.channel_id);
    else if (frame.type === "unsubscribe") client.channels.delete(frame.channel_id);
  }

  // Sends raw text to every open socket subscribed to the channel; answers how many got it.
  sendText(channelId, text) {
    let sent = 0;
    for (const [ws, client] of this.#clients) {
      if (!client.channels.has(channelId) || client.silent || ws.readyState !== ws.OPEN) continue;
      ws.send(text);
      this.#log.event("server-frame", { socket: client.id, channel_id: channelId, data: text });
      sent++;
    }
    return sent;
  }

  // Every socket open now stays open but carries no more frames either way, as a connection that died
  // without a close; sockets opened later are not touched. Answers how many went silent.
  silenceAll() {
    let silenced = 0;
    for (const [ws, client] of this.#clients) {
      if (client.silent || ws.readyState !== ws.OPEN) continue;
      client.silent = true;
      this.#log.event("silenced", { socket: client.id });
      silenced++;
    }
    return silenced;
  }

  broadcast(channelId, frame) {
    return this.sendText(channelId, JSON.stringify(frame));
  }

  // Server-side close of every open socket; answers how many were closed.
  closeAll(code = 1000, reason = "closed by server") {
    let closed = 0;
    for (const ws of this.#clients.keys()) {
      if (ws.readyState !== ws.OPEN) continue;
      ws.close(code, reason);
      closed++;
    }
    return closed;
  }

  // At shutdown: drop every socket without waiting for the peers.
  terminateAll() {
    for (const ws of this.#clients.keys()) ws.terminate();
    this.#clients.clear();
    this.#wss.close();
  }

  get size() {
    return this.#clients.size;
  }
}
