// Holding requests: the backend that takes the connection and then never answers. While the hold is on,
// every request outside /__test/ (but the banner pictures), or only those of one route, is logged and then
// waits; switching the hold off (or a reset) lets each waiting one go on to its usual answer, so a test need
// not wait out a delay. Socket upgrades are not held.
import { normalizeRoute, onRoute } from "./overrides.mjs";

export class RequestHold {
  #release = null;
  #gate = null;
  #waiting = 0;
  #route = null;

  /**
   * Switches the hold on or off; switching it off lets every waiting request go on. Answers how many did.
   * `only` ({method, path}, matched as an override is) narrows a hold switched on to that route; switching
   * it on again sets the route anew, and what waits already keeps waiting.
   */
  set(on, only = null) {
    if (on) {
      this.#route = only === null ? null : normalizeRoute(only, "hold");
      this.#gate ??= new Promise((resolve) => (this.#release = resolve));
      return 0;
    }
    const released = this.#waiting;
    this.#release?.();
    this.#gate = null;
    this.#release = null;
    this.#waiting = 0;
    this.#route = null;
    return released;
  }

  /** Resolves at once while the hold is off or meant for another route, else when it is switched off. */
  async pass(method, path) {
    if (this.#gate === null) return;
    if (this.#route !== null && !onRoute(this.#route, method, path)) return;
    this.#waiting += 1;
    await this.#gate;
  }
}
