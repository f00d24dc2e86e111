// A scripted stand-in for the host's update commands inside a Chromium page. It wraps whatever bridge the
// page already has (the SQL stand-in) and holds every update call until the test answers it, so a test
// walks the flow step by step. Progress events go to the page callbacks subscribed to them.

import { appStarted } from "./harness.mjs";

function stubUpdateCommands() {
  const base = window.__TARVO__;
  const held = [];
  const calls = [];
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1000;
  let nextListener = 1;
  const HELD = new Set(["check_for_update", "download_pending_update", "install_pending_update"]);

  window.__updateHost = {
    calls,
    listeners: () => [...listeners.values()].map(({ event, target }) => ({ event, target })),
    waiting: (cmd) => held.filter((h) => h.cmd === cmd).length,
    /** Settles the oldest held call of `cmd`: answers `value`, or fails with `failure` (a plain text, as the host does). */
    settle(cmd, { value = null, failure } = {}) {
      const index = held.findIndex((h) => h.cmd === cmd);
      if (index < 0) throw new Error(`no held ${cmd}`);
      const [call] = held.splice(index, 1);
      if (failure !== undefined) call.reject(failure);
      else call.resolve(value);
    },
    emit(event, payload) {
      for (const { event: name, handler, id } of listeners.values()) {
        if (name === event) callbacks.get(handler)?.({ event, id, payload });
      }
    },
  };

  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (cmd === "updater_configured") return Promise.resolve(true);
      if (HELD.has(cmd)) return new Promise((resolve, reject) => held.push({ cmd, resolve, reject }));
      if (cmd === "plugin:event|listen") {
        const id = nextListener++;
        listeners.set(id, { event: args.event, target: args.target, handler: args.handler, id });
        return Promise.resolve(id);
      }
      if (cmd === "plugin:event|unlisten") {
        listeners.delete(args.eventId);
        return Promise.resolve(null);
      }
      return base ? base.invoke(cmd, args) : Promise.resolve(null);
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
}

/** Installs the stand-in for every later load of the page (after any bridge installed before it), then reloads. */
export async function installUpdateHost(page) {
  await page.addInitScript({ content: `;(${stubUpdateCommands.toString()})();` });
  await page.reload();
  await appStarted(page);
}

export const hostCalls = (page) => page.evaluate(() => window.__updateHost.calls.map((c) => c.cmd));
export const waiting = (page, cmd) => page.evaluate((c) => window.__updateHost.waiting(c), cmd);
export const settle = (page, cmd, outcome = {}) =>
  page.evaluate(([c, o]) => window.__updateHost.settle(c, o), [cmd, outcome]);
export const emit = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__updateHost.emit(e, p), [event, payload]);
export const listeners = (page) => page.evaluate(() => window.__updateHost.listeners());
