import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppUpdate, UpdateState } from "./types";
import { checkForUpdate, downloadUpdate, installUpdate, onDownloadProgress } from "./updateHost";
import {
  CHECK_FAILED_TEXT,
  DOWNLOAD_FAILED_TEXT,
  INSTALL_FAILED_TEXT,
  MIN_CHECKING_MS,
  UPDATE_CHECK_INTERVAL_MS,
  useAppUpdate,
} from "./useAppUpdate";

vi.mock("./updateHost", () => ({
  checkForUpdate: vi.fn(),
  downloadUpdate: vi.fn(),
  installUpdate: vi.fn(),
  onDownloadProgress: vi.fn(),
}));

interface Pending<T> {
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

/** The host as the flow sees it: every call waits until the test answers it. */
function scriptedHost() {
  const calls = {
    checks: [] as Pending<AppUpdate | null>[],
    downloads: [] as Pending<void>[],
    installs: [] as Pending<void>[],
  };
  const state = { progress: null as ((payload: unknown) => void) | null, subscribeFails: null as unknown, releases: 0 };
  const push = <T>(list: Pending<T>[]) =>
    new Promise<T>((resolve, reject) => {
      list.push({ resolve, reject });
    });
  vi.mocked(checkForUpdate).mockImplementation(() => push(calls.checks));
  vi.mocked(downloadUpdate).mockImplementation(() => push(calls.downloads));
  vi.mocked(installUpdate).mockImplementation(() => push(calls.installs));
  vi.mocked(onDownloadProgress).mockImplementation(async (handler) => {
    if (state.subscribeFails !== null) throw state.subscribeFails;
    state.progress = handler;
    return async () => {
      state.releases += 1;
      state.progress = null;
    };
  });
  return { calls, state };
}

const v030: AppUpdate = { version: "0.3.0", currentVersion: __APP_VERSION__, notes: "Исправления", date: null };
const v031: AppUpdate = { version: "0.3.1", currentVersion: __APP_VERSION__, notes: null, date: null };

let host: ReturnType<typeof scriptedHost>;

beforeEach(() => {
  vi.clearAllMocks();
  vi.useFakeTimers();
  host = scriptedHost();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets pending promises and any timers due within `ms` run, inside act. */
async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function answer<T>(pending: Pending<T> | undefined, value: T) {
  if (!pending) throw new Error("no such host call");
  await act(async () => pending.resolve(value));
}

async function fail<T>(pending: Pending<T> | undefined, reason: unknown) {
  if (!pending) throw new Error("no such host call");
  await act(async () => pending.reject(reason));
}

function start(enabled = true) {
  return renderHook(({ on }) => useAppUpdate(on), { initialProps: { on: enabled } });
}

type Hook = ReturnType<typeof start>;

/** Drives a fresh flow to "ready" with `update` downloaded. */
async function toReady(update = v030): Promise<Hook> {
  const hook = start();
  await flush();
  await answer(host.calls.checks.at(-1), update);
  await flush(MIN_CHECKING_MS);
  await answer(host.calls.downloads.at(-1), undefined);
  expect(hook.result.current.phase).toBe("ready");
  return hook;
}

function values(state: UpdateState) {
  const { phase, update, progress, error, showInstallPrompt } = state;
  return { phase, version: update?.version ?? null, progress, error, showInstallPrompt };
}

describe("update flow transitions", () => {
  type Step = (hook: Hook) => Promise<void>;
  const checkAnswers =
    (value: AppUpdate | null): Step =>
    async () => {
      await answer(host.calls.checks.at(-1), value);
      await flush(MIN_CHECKING_MS);
    };
  const checkFails: Step = async () => fail(host.calls.checks.at(-1), "manifest unreachable");
  const downloadEnds: Step = async () => answer(host.calls.downloads.at(-1), undefined);
  const downloadFails: Step = async () => fail(host.calls.downloads.at(-1), "signature mismatch");
  const installs: Step = async (hook) => {
    await act(async () => void hook.result.current.install());
  };
  const installFails: Step = async () => fail(host.calls.installs.at(-1), "no pending update");
  const checksNow: Step = async (hook) => {
    act(() => hook.result.current.checkNow());
    await flush();
  };

  it.each<{ name: string; steps: Step[]; expected: ReturnType<typeof values> }>([
    {
      name: "switching on starts a check",
      steps: [],
      expected: { phase: "checking", version: null, progress: 0, error: null, showInstallPrompt: false },
    },
    {
      name: "checking, nothing newer -> idle",
      steps: [checkAnswers(null)],
      expected: { phase: "idle", version: null, progress: 0, error: null, showInstallPrompt: false },
    },
    {
      name: "checking, an update -> downloading",
      steps: [checkAnswers(v030)],
      expected: { phase: "downloading", version: "0.3.0", progress: 0, error: null, showInstallPrompt: false },
    },
    {
      name: "checking, failure -> error with the check's text",
      steps: [checkFails],
      expected: { phase: "error", version: null, progress: 0, error: CHECK_FAILED_TEXT, showInstallPrompt: false },
    },
    {
      name: "error, a new check -> checking with the error cleared",
      steps: [checkFails, checksNow],
      expected: { phase: "checking", version: null, progress: 0, error: null, showInstallPrompt: false },
    },
    {
      name: "downloading, success -> ready with the prompt",
      steps: [checkAnswers(v030), downloadEnds],
      expected: { phase: "ready", version: "0.3.0", progress: 100, error: null, showInstallPrompt: true },
    },
    {
      name: "downloading, failure -> error, the update still held",
      steps: [checkAnswers(v030), downloadFails],
      expected: {
        phase: "error",
        version: "0.3.0",
        progress: 0,
        error: DOWNLOAD_FAILED_TEXT,
        showInstallPrompt: false,
      },
    },
    {
      name: "ready, install -> installing, the prompt stays open",
      steps: [checkAnswers(v030), downloadEnds, installs],
      expected: { phase: "installing", version: "0.3.0", progress: 100, error: null, showInstallPrompt: true },
    },
    {
      name: "installing, failure -> ready with the install's text and the prompt",
      steps: [checkAnswers(v030), downloadEnds, installs, installFails],
      expected: {
        phase: "ready",
        version: "0.3.0",
        progress: 100,
        error: INSTALL_FAILED_TEXT,
        showInstallPrompt: true,
      },
    },
  ])("$name", async ({ steps, expected }) => {
    const hook = start();
    await flush();
    for (const step of steps) await step(hook);
    expect(values(hook.result.current)).toEqual(expected);
  });

  it("switching off resets every value from any phase and stops the timer", async () => {
    const hook = await toReady();
    act(() => hook.result.current.dismissInstallPrompt());
    hook.rerender({ on: false });
    expect(values(hook.result.current)).toEqual({
      phase: "idle",
      version: null,
      progress: 0,
      error: null,
      showInstallPrompt: false,
    });
    await flush(3 * UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it("stays off while disabled: no check at all", async () => {
    start(false);
    await flush(UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).not.toHaveBeenCalled();
  });
});

describe("checking", () => {
  it("shows a quick 'nothing newer' as checking for 450 ms, then idle", async () => {
    const hook = start();
    await flush(100);
    await answer(host.calls.checks[0], null);
    expect(hook.result.current.phase).toBe("checking");
    await flush(MIN_CHECKING_MS - 100 - 1);
    expect(hook.result.current.phase).toBe("checking");
    await flush(1);
    expect(hook.result.current.phase).toBe("idle");
  });

  it("adds no wait when the host took longer than the minimum", async () => {
    const hook = start();
    await flush(2000);
    await answer(host.calls.checks[0], null);
    expect(hook.result.current.phase).toBe("idle");
  });

  it("shows a failed check at once", async () => {
    const hook = start();
    await flush(100);
    await fail(host.calls.checks[0], "connection refused");
    expect(hook.result.current.phase).toBe("error");
    expect(hook.result.current.error).toBe(CHECK_FAILED_TEXT);
  });

  it("shows the message of a failure the page raised itself", async () => {
    const hook = start();
    await flush();
    await fail(host.calls.checks[0], new Error("bridge gone"));
    expect(hook.result.current.error).toBe("bridge gone");
  });

  it("checks again every ten minutes while idle or in error", async () => {
    start();
    await flush();
    await answer(host.calls.checks[0], null);
    await flush(MIN_CHECKING_MS);
    await flush(UPDATE_CHECK_INTERVAL_MS - MIN_CHECKING_MS - 1);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    await flush(1);
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    await fail(host.calls.checks[1], "down");
    await flush(UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(3);
  });

  it("two overlapping checks that both find the update start one download", async () => {
    const hook = start();
    await flush();
    act(() => hook.result.current.checkNow());
    await flush();
    expect(host.calls.checks).toHaveLength(2);
    await answer(host.calls.checks[0], v030);
    await answer(host.calls.checks[1], v030);
    await flush(MIN_CHECKING_MS);
    expect(downloadUpdate).toHaveBeenCalledTimes(1);
    expect(hook.result.current.phase).toBe("downloading");
    await answer(host.calls.downloads[0], undefined);
    expect(values(hook.result.current)).toMatchObject({ phase: "ready", version: "0.3.0", showInstallPrompt: true });
  });

  it("a failed download is retried from a fresh check, not from the download", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    await fail(host.calls.downloads[0], "status 404");
    act(() => hook.result.current.retry());
    await flush();
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    expect(downloadUpdate).toHaveBeenCalledTimes(1);
    expect(hook.result.current.update?.version).toBe("0.3.0");
  });
});

describe("downloading", () => {
  it("follows the progress events and ends at 100 whatever the last event said", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    const send = (payload: unknown) => act(() => host.state.progress?.(payload));
    send({ downloaded: 10, total: 100, percent: 12.4 });
    expect(hook.result.current.progress).toBe(12);
    send({ downloaded: 50, total: 200, percent: null });
    expect(hook.result.current.progress).toBe(25);
    send({ downloaded: 60, total: null, percent: null });
    expect(hook.result.current.progress).toBe(25);
    send({ downloaded: 99, total: 100, percent: 61 });
    await answer(host.calls.downloads[0], undefined);
    expect(hook.result.current.progress).toBe(100);
    expect(host.state.releases).toBe(1);
  });

  it("keeps the last progress after a failed download and releases the subscription", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    act(() => host.state.progress?.({ downloaded: 40, total: 100, percent: 40 }));
    await fail(host.calls.downloads[0], "signature mismatch");
    expect(values(hook.result.current)).toMatchObject({ phase: "error", progress: 40, error: DOWNLOAD_FAILED_TEXT });
    expect(host.state.releases).toBe(1);
  });

  it("a refused subscription fails the download without calling the host's download", async () => {
    host.state.subscribeFails = new Error("desktop host bridge is not available");
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    expect(downloadUpdate).not.toHaveBeenCalled();
    expect(values(hook.result.current)).toMatchObject({
      phase: "error",
      error: "desktop host bridge is not available",
    });
    // The busy mark is cleared: the next check can download.
    host.state.subscribeFails = null;
    act(() => hook.result.current.retry());
    await flush();
    await answer(host.calls.checks[1], v030);
    await flush(MIN_CHECKING_MS);
    expect(downloadUpdate).toHaveBeenCalledTimes(1);
  });

  it("switching off mid-download resets at once; the download's end still lands, without an update", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    act(() => host.state.progress?.({ downloaded: 3, total: 10, percent: 30 }));
    hook.rerender({ on: false });
    expect(values(hook.result.current)).toEqual({
      phase: "idle",
      version: null,
      progress: 0,
      error: null,
      showInstallPrompt: false,
    });
    await answer(host.calls.downloads[0], undefined);
    expect(values(hook.result.current)).toEqual({
      phase: "ready",
      version: null,
      progress: 100,
      error: null,
      showInstallPrompt: true,
    });
    // "ready" without an update blocks nothing: switching on checks again.
    hook.rerender({ on: true });
    await flush();
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    expect(hook.result.current.phase).toBe("checking");
  });
});

describe("after the hook is gone", () => {
  it("a check answered during the checking pause starts no download once the hook unmounts", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    hook.unmount();
    await flush(MIN_CHECKING_MS);
    expect(onDownloadProgress).not.toHaveBeenCalled();
    expect(downloadUpdate).not.toHaveBeenCalled();
  });

  it("the repeating check ends with the hook", async () => {
    const hook = start();
    await flush();
    hook.unmount();
    await flush(3 * UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it("a download that ends after unmount still releases its subscription", async () => {
    const hook = start();
    await flush();
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    hook.unmount();
    await answer(host.calls.downloads[0], undefined);
    expect(host.state.releases).toBe(1);
  });
});

describe("ready and installing", () => {
  it("ready with an update blocks the timer and checkNow", async () => {
    const hook = await toReady();
    act(() => hook.result.current.checkNow());
    act(() => hook.result.current.retry());
    await flush(2 * UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    expect(hook.result.current.phase).toBe("ready");
  });

  it("reopens the prompt after a dismissal as often as asked, and only in ready", async () => {
    const hook = start();
    await flush();
    act(() => hook.result.current.openInstallPrompt());
    expect(hook.result.current.showInstallPrompt).toBe(false);
    await answer(host.calls.checks[0], v030);
    await flush(MIN_CHECKING_MS);
    act(() => hook.result.current.openInstallPrompt());
    expect(hook.result.current.showInstallPrompt).toBe(false);
    await answer(host.calls.downloads[0], undefined);
    for (let round = 0; round < 2; round += 1) {
      act(() => hook.result.current.dismissInstallPrompt());
      expect(hook.result.current.showInstallPrompt).toBe(false);
      act(() => hook.result.current.openInstallPrompt());
      expect(hook.result.current.showInstallPrompt).toBe(true);
    }
    expect(hook.result.current.phase).toBe("ready");
  });

  it.each(["idle", "checking", "downloading", "error"] as const)("install in %s does nothing", async (phase) => {
    const hook = start();
    await flush();
    if (phase === "idle") {
      await answer(host.calls.checks[0], null);
      await flush(MIN_CHECKING_MS);
    } else if (phase === "downloading") {
      await answer(host.calls.checks[0], v030);
      await flush(MIN_CHECKING_MS);
    } else if (phase === "error") {
      await fail(host.calls.checks[0], "down");
    }
    expect(hook.result.current.phase).toBe(phase);
    await act(() => hook.result.current.install());
    expect(installUpdate).not.toHaveBeenCalled();
    expect(hook.result.current.phase).toBe(phase);
  });

  it("while installing, checks are blocked and the phase holds", async () => {
    const hook = await toReady();
    await act(async () => void hook.result.current.install());
    expect(installUpdate).toHaveBeenCalledTimes(1);
    act(() => hook.result.current.checkNow());
    await flush(UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(1);
    expect(hook.result.current.phase).toBe("installing");
  });
});

describe("after a failed install", () => {
  async function failedInstall(): Promise<Hook> {
    const hook = await toReady();
    await act(async () => void hook.result.current.install());
    await fail(host.calls.installs[0], "update not downloaded");
    expect(values(hook.result.current)).toEqual({
      phase: "ready",
      version: "0.3.0",
      progress: 100,
      error: INSTALL_FAILED_TEXT,
      showInstallPrompt: true,
    });
    return hook;
  }

  it("'Install' fetches the update anew instead of asking the host to install what it no longer holds", async () => {
    const hook = await failedInstall();
    await act(async () => void hook.result.current.install());
    expect(installUpdate).toHaveBeenCalledTimes(1);
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    // The prompt steps aside while the indicator shows the fetch.
    expect(values(hook.result.current)).toMatchObject({ phase: "checking", error: null, showInstallPrompt: false });

    await answer(host.calls.checks[1], v030);
    await flush(MIN_CHECKING_MS);
    expect(hook.result.current.phase).toBe("downloading");
    await answer(host.calls.downloads[1], undefined);
    expect(values(hook.result.current)).toEqual({
      phase: "ready",
      version: "0.3.0",
      progress: 100,
      error: null,
      showInstallPrompt: true,
    });

    // The fresh package installs through the host again.
    await act(async () => void hook.result.current.install());
    expect(installUpdate).toHaveBeenCalledTimes(2);
    expect(hook.result.current.phase).toBe("installing");
  });

  it("the timer's check is no longer blocked and picks up a newer release", async () => {
    const hook = await failedInstall();
    await flush(UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
    await answer(host.calls.checks[1], v031);
    await flush(MIN_CHECKING_MS);
    await answer(host.calls.downloads[1], undefined);
    expect(values(hook.result.current)).toMatchObject({ phase: "ready", version: "0.3.1", showInstallPrompt: true });
  });

  it("once downloaded again, ready blocks checks as before", async () => {
    const hook = await failedInstall();
    act(() => hook.result.current.checkNow());
    await flush();
    await answer(host.calls.checks[1], v030);
    await flush(MIN_CHECKING_MS);
    await answer(host.calls.downloads[1], undefined);
    act(() => hook.result.current.checkNow());
    await flush(UPDATE_CHECK_INTERVAL_MS);
    expect(checkForUpdate).toHaveBeenCalledTimes(2);
  });

  it("a fetch that finds nothing newer anymore ends idle without an update", async () => {
    const hook = await failedInstall();
    await act(async () => void hook.result.current.install());
    await answer(host.calls.checks[1], null);
    await flush(MIN_CHECKING_MS);
    expect(values(hook.result.current)).toMatchObject({ phase: "idle", version: null, showInstallPrompt: false });
  });
});
