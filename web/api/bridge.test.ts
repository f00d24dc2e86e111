import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, isDesktop, wellFormedText } from "./bridge";
import { listen, WINDOW_RESIZE_EVENT } from "./events";
import { closeWindow, isMaximized, minimizeWindow, toggleMaximizeWindow } from "./window";

function fakeBridge(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    transformCallback: (callback) => {
      callbacks.set(next, callback);
      return next++;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
  };
  return { calls, callbacks };
}

afterEach(() => {
  delete window.__TARVO_DESKTOP__;
  delete window.__TARVO__;
});

describe("desktop detection and calls", () => {
  it.each<[unknown, boolean]>([
    [true, true],
    [undefined, false],
    ["true", false],
    [1, false],
  ])("flag %j -> %s", (flag, expected) => {
    (window as unknown as Record<string, unknown>).__TARVO_DESKTOP__ = flag;
    expect(isDesktop()).toBe(expected);
  });

  it("passes the host's rejection text through unchanged", async () => {
    fakeBridge(() => {
      throw "command plugin:sql|close not allowed";
    });
    await expect(invoke("plugin:sql|close", { db: "x" })).rejects.toBe("command plugin:sql|close not allowed");
  });

  it("rejects outside the host without throwing synchronously", async () => {
    await expect(invoke("plugin:app|version")).rejects.toMatch(/not available/);
  });
});

describe("texts the host can read", () => {
  const HIGH = "\uD83D";
  const LOW = "\uDE00";

  it.each([
    ["a lone high half", `a${HIGH}b`, "a\uFFFDb"],
    ["a lone low half", `a${LOW}b`, "a\uFFFDb"],
    ["a high half at the end", `end${HIGH}`, "end\uFFFD"],
    ["a low half at the start", `${LOW}start`, "\uFFFDstart"],
    ["halves in the wrong order", `${LOW}${HIGH}`, "\uFFFD\uFFFD"],
    ["two high halves before a low one", `${HIGH}${HIGH}${LOW}`, "\uFFFD\uD83D\uDE00"],
    ["a whole pair", `ok 😀 ${HIGH}${LOW}`, "ok 😀 😀"],
    ["Cyrillic and plain text", "Привет, мир", "Привет, мир"],
  ])("%s", (_name, text, expected) => {
    expect(wellFormedText(text)).toBe(expected);
  });

  it("sends every string of the arguments well formed, member names included, and leaves other values alone", async () => {
    const { calls } = fakeBridge(() => null);
    await invoke("plugin:sql|execute", {
      db: "sqlite:x.db",
      query: "INSERT",
      values: [`half ${HIGH}`, 7, null, true, [`${LOW} nested`], { [`key${HIGH}`]: `v${LOW}` }],
    });
    expect(calls).toEqual([
      [
        "plugin:sql|execute",
        {
          db: "sqlite:x.db",
          query: "INSERT",
          values: ["half \uFFFD", 7, null, true, ["\uFFFD nested"], { "key\uFFFD": "v\uFFFD" }],
        },
      ],
    ]);
  });

  it("fails arguments JSON cannot hold with a plain text and no host call", async () => {
    const { calls } = fakeBridge(() => null);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const failure = await invoke("plugin:sql|execute", { values: [cyclic] }).catch((e: unknown) => e);
    expect(typeof failure).toBe("string");
    expect(failure).toMatch(/^invalid args: /);
    expect(calls).toEqual([]);
  });
});

describe("window commands", () => {
  it("name the main window and never leave a refusal unhandled", async () => {
    const { calls } = fakeBridge((cmd) => {
      if (cmd === "plugin:window|is_maximized") return true;
      throw "refused";
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    minimizeWindow();
    toggleMaximizeWindow();
    closeWindow();
    await expect(isMaximized()).resolves.toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(calls).toEqual([
      ["plugin:window|minimize", { label: "main" }],
      ["plugin:window|toggle_maximize", { label: "main" }],
      ["plugin:window|close", { label: "main" }],
      ["plugin:window|is_maximized", { label: "main" }],
    ]);
  });
});

describe("event subscription", () => {
  it("delivers events to the handler and unsubscribes by listener id", async () => {
    const { calls, callbacks } = fakeBridge((cmd) => (cmd === "plugin:event|listen" ? 41 : null));
    const seen: unknown[] = [];
    const unlisten = await listen<{ width: number }>(WINDOW_RESIZE_EVENT, (e) => seen.push(e.payload));
    const [, listenArgs] = calls[0];
    expect(listenArgs).toMatchObject({ event: "tarvo://resize", target: { kind: "Window", label: "main" } });
    callbacks.get(listenArgs.handler as number)?.({ event: "tarvo://resize", id: 41, payload: { width: 900 } });
    expect(seen).toEqual([{ width: 900 }]);
    await unlisten();
    expect(calls[1]).toEqual(["plugin:event|unlisten", { event: "tarvo://resize", eventId: 41 }]);
    expect(callbacks.size).toBe(0);
  });

  it("releases the page callback when the host refuses the subscription", async () => {
    const { callbacks } = fakeBridge(() => {
      throw "not allowed";
    });
    await expect(listen("tarvo://resize", () => undefined)).rejects.toBe("not allowed");
    expect(callbacks.size).toBe(0);
  });
});
