import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, isDesktop } from "./bridge";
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

// The host's own bridge, which takes the arguments as the page wrote them.
function hostBridge() {
  const texts: Array<[string, string]> = [];
  const values = vi.fn();
  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    invoke: values,
    invokeJson: async (cmd, argsJson) => {
      texts.push([cmd, argsJson]);
      return "answer";
    },
    transformCallback: vi.fn(),
    unregisterCallback: vi.fn(),
  };
  return { texts, values };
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
    ["a backslash before the letters of an escape", "\\ud83d and \\\uDE00", "\\ud83d and \\\uFFFD"],
  ])("%s", async (_name, text, expected) => {
    const { texts } = hostBridge();
    await invoke("plugin:sql|execute", { [text]: text });
    expect(texts).toEqual([["plugin:sql|execute", JSON.stringify({ [expected]: expected })]]);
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

  // The host's own bridge takes the text as the page wrote it; what it reads must be what a bridge
  // that takes values would have written of them.
  it.each<[string, Record<string, unknown>, string]>([
    ["members without a value left out, in lists as null", { a: undefined, v: [undefined, 1] }, '{"v":[null,1]}'],
    ["numbers JSON has no form for as null", { v: [NaN, Infinity, -Infinity, -0] }, '{"v":[null,null,null,0]}'],
    [
      "a date as its ISO text, an invalid one as null",
      { at: new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6)), never: new Date(NaN) },
      '{"at":"2025-01-02T03:04:05.006Z","never":null}',
    ],
    ["bytes as an object of indexes", { bytes: new Uint8Array([1, 255]) }, '{"bytes":{"0":1,"1":255}}'],
    ["a map, a function and a symbol as nothing", { m: new Map([[1, 2]]), f: () => 1, s: Symbol("s") }, '{"m":{}}'],
    ["a member's own JSON form", { v: { toJSON: () => `x${HIGH}` } }, '{"v":"x\uFFFD"}'],
    [
      "lone halves mended in names and values",
      { [`k${LOW}`]: [`${HIGH}`, { [`${HIGH}n`]: "😀" }] },
      '{"k\uFFFD":["\uFFFD",{"\uFFFDn":"😀"}]}',
    ],
    ["control characters and quotes escaped", { q: 'a"\\\u0000\n' }, '{"q":"a\\"\\\\\\u0000\\n"}'],
  ])("%s", async (_name, args, text) => {
    const { texts, values } = hostBridge();
    await expect(invoke("plugin:sql|execute", args)).resolves.toBe("answer");
    expect(texts).toEqual([["plugin:sql|execute", text]]);
    expect(values).not.toHaveBeenCalled();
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
