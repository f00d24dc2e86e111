// Faults of the live socket's network, switched on by tests: an upgrade that is taken but never answered
// (a proxy or a firewall that holds the connection), and sockets that stay open but carry nothing (a
// connection that died without a close, as after a suspend or a change of network).

// Upgrades taken while holding is on: their connections stay open, unanswered, until the client ends them
// or the server stops. Switching holding off leaves those already held as they are, as such a proxy would.
export class HeldUpgrades {
  #holding = false;
  #held = new Set();
  #log;

  constructor(log) {
    this.#log = log;
  }

  get holding() {
    return this.#holding;
  }

  set holding(on) {
    this.#holding = Boolean(on);
  }

  // Takes an upgrade's connection and answers nothing on it, ever.
  hold(socket) {
    this.#held.add(socket);
    socket.once("close", () => this.#held.delete(socket));
    // Nothing more is read: bytes the client sends wait in the kernel, unanswered.
    socket.pause();
    this.#log.event("upgrade-held", {});
  }

  get size() {
    return this.#held.size;
  }

  dropAll() {
    for (const socket of this.#held) socket.destroy();
    this.#held.clear();
  }
}
