// A stand-in for the desktop host's page bridge, as the host installs it into its own pages.
import { vi } from "vitest";
import { isDragRegionTarget } from "../dragRegion";

export interface FakeHost {
  invoke: ReturnType<typeof vi.fn>;
  /** Answers for a command; a function gets the arguments. Unlisted commands answer null. */
  answer(cmd: string, reply: unknown | ((args: Record<string, unknown>) => unknown)): void;
  commands(): string[];
  /** Calls every page callback registered for host events with an event record. */
  emit(event: string, payload: unknown): void;
  /** Calls only the page callbacks that listen to this event, as the host does. */
  emitTo(event: string, payload: unknown): void;
  callbackCount(): number;
  remove(): void;
}

export function installFakeHost(): FakeHost {
  const answers = new Map<string, unknown>();
  const callbacks = new Map<number, (payload: unknown) => void>();
  const listening = new Map<number, string>();
  let nextId = 1;
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === "plugin:event|listen") listening.set(Number(args.handler), String(args.event));
    const reply = answers.get(cmd);
    const value = typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args) : reply;
    return value instanceof Promise ? value : (value ?? null);
  });
  // Like the host's drag script: a primary press on a drag region moves the window and is kept
  // from the page, listening first (capturing on the window).
  const onDragPress = (event: MouseEvent) => {
    if (event.button !== 0 || !isDragRegionTarget(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    void invoke(event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging", {
      label: "main",
    });
  };
  window.addEventListener("mousedown", onDragPress, true);
  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    invoke: invoke as unknown as (cmd: string, args?: Record<string, unknown>) => Promise<unknown>,
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  return {
    invoke,
    answer(cmd, reply) {
      answers.set(cmd, reply);
    },
    commands: () => invoke.mock.calls.map((c) => String(c[0])),
    emit(event, payload) {
      for (const fn of [...callbacks.values()]) fn({ event, id: 1, payload });
    },
    emitTo(event, payload) {
      for (const [id, fn] of [...callbacks.entries()]) if (listening.get(id) === event) fn({ event, id: 1, payload });
    },
    callbackCount: () => callbacks.size,
    remove() {
      window.removeEventListener("mousedown", onDragPress, true);
      delete window.__TARVO_DESKTOP__;
      delete window.__TARVO__;
    },
  };
}
