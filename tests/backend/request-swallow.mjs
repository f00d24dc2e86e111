// Swallowing requests: a path that takes requests and never answers them, not even once it works again (a
// proxy or a network that black-holes them). While swallowing is on, every request outside /__test/ (but the
// banner pictures), or only those of one route, is logged and then left without an answer for good: its
// connection stays open until the client ends it or the server stops. Unlike a hold, switching it off or a
// reset lets none of them go; only a client that gives its request up frees that connection.
import { normalizeRoute, onRoute } from "./overrides.mjs";

export class RequestSwallow {
  #route = null;
  #on = false;
  // The responses never sent, while their connections are open.
  #open = new Set();
  #log;

  constructor(log) {
    this.#log = log;
  }

  /**
   * Switches swallowing on or off; `only` ({method, path}, matched as an override is) narrows it to that
   * route. What was swallowed stays so either way. Answers how many swallowed requests are still open.
   */
  set(on, only = null) {
    const route = on && only !== null ? normalizeRoute(only, "swallow") : null;
    this.#on = Boolean(on);
    this.#route = route;
    return this.#open.size;
  }

  takes(method, path) {
    return this.#on && (this.#route === null || onRoute(this.#route, method, path));
  }

  /**
   * Leaves the request logged as `seq` without an answer; logs it as a `swallowed` event, and as
   * `swallow-ended` once the client (or the server's stop) ends its connection.
   */
  keep(res, seq) {
    this.#open.add(res);
    this.#log.event("swallowed", { request: seq });
    res.once("close", () => {
      this.#open.delete(res);
      this.#log.event("swallow-ended", { request: seq });
    });
  }

  /** How many swallowed requests still hold their connections. */
  get open() {
    return this.#open.size;
  }
}
