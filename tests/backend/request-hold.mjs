// Holding requests: the backend that takes the connection and then never answers. While the hold is on,
// every request outside /__test/ (but the banner pictures) is logged and then waits; switching the hold off (or a reset) lets each
// waiting one go on to its usual answer, so a test need not wait out a delay. Socket upgrades are not held.

export class RequestHold {
  #release = null;
  #gate = null;
  #waiting = 0;

  /** Switches the hold on or off; switching it off lets every waiting request go on. Answers how many did. */
  set(on) {
    if (on) {
      this.#gate ??= new Promise((resolve) => (this.#release = resolve));
      return 0;
    }
    const released = this.#waiting;
    this.#release?.();
    this.#gate = null;
    this.#release = null;
    this.#waiting = 0;
    return released;
  }

  /** Resolves at once while the hold is off, else when it is switched off. */
  async pass() {
    if (this.#gate === null) return;
    this.#waiting += 1;
    await this.#gate;
  }
}
