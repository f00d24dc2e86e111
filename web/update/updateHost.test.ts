import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../api/testing";
import type { FakeHost } from "../api/testing";
import { checkForUpdate, downloadUpdate, installUpdate, isUpdaterConfigured, onDownloadProgress } from "./updateHost";
import { MIN_CHECKING_MS, useAppUpdate } from "./useAppUpdate";

let host: FakeHost | null = null;

afterEach(() => {
  host?.remove();
  host = null;
  vi.useRealTimers();
});

const update = {
  version: "0.3.0",
  currentVersion: __APP_VERSION__,
  notes: null,
  date: "2025-03-01 9:05:07.0 +00:00:00",
};

describe("update commands", () => {
  it("checks only when the host has an updater, with no arguments", async () => {
    host = installFakeHost();
    host.answer("updater_configured", true);
    host.answer("check_for_update", update);
    await expect(checkForUpdate()).resolves.toEqual(update);
    expect(host.invoke.mock.calls).toEqual([
      ["updater_configured", {}],
      ["check_for_update", {}],
    ]);
  });

  it.each([
    { name: "the call fails", configured: () => Promise.reject("unknown command") },
    { name: "the answer is not true", configured: false },
  ])("asks nothing further when $name", async ({ configured }) => {
    host = installFakeHost();
    host.answer("updater_configured", configured);
    await expect(isUpdaterConfigured()).resolves.toBe(false);
    await expect(checkForUpdate()).resolves.toBeNull();
    expect(host.commands()).not.toContain("check_for_update");
  });

  it("passes the host's failure text through unchanged", async () => {
    host = installFakeHost();
    host.answer("updater_configured", true);
    host.answer("check_for_update", () => Promise.reject("error sending request"));
    await expect(checkForUpdate()).rejects.toBe("error sending request");
    host.answer("download_pending_update", () => Promise.reject("no pending update"));
    await expect(downloadUpdate()).rejects.toBe("no pending update");
    host.answer("install_pending_update", () => Promise.reject("update not downloaded"));
    await expect(installUpdate()).rejects.toBe("update not downloaded");
  });

  it("hears progress events sent to any target and releases the subscription", async () => {
    host = installFakeHost();
    host.answer("plugin:event|listen", 17);
    const seen: unknown[] = [];
    const release = await onDownloadProgress((payload) => seen.push(payload));
    expect(host.invoke).toHaveBeenCalledWith("plugin:event|listen", {
      event: "app-update-download-progress",
      target: { kind: "Any" },
      handler: expect.any(Number),
    });
    host.emit("app-update-download-progress", { downloaded: 1, total: 2, percent: 50 });
    expect(seen).toEqual([{ downloaded: 1, total: 2, percent: 50 }]);
    await release();
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:event|unlisten", {
      event: "app-update-download-progress",
      eventId: 17,
    });
    expect(host.callbackCount()).toBe(0);
  });
});

describe("the flow where the host has no updater", () => {
  it("ends every check idle after the minimum, never asking for an update", async () => {
    vi.useFakeTimers();
    host = installFakeHost();
    host.answer("updater_configured", () => Promise.reject("unknown command updater_configured"));
    const hook = renderHook(() => useAppUpdate(true));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(MIN_CHECKING_MS - 1);
    });
    expect(hook.result.current.phase).toBe("checking");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(hook.result.current.phase).toBe("idle");
    expect(hook.result.current.error).toBeNull();
    expect(host.commands()).toEqual(["updater_configured"]);
  });
});
