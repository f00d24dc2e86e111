import { invoke, MAIN_WINDOW_LABEL, transformCallback, unregisterCallback } from "./bridge";

/** Sent by the host on every resize of the main window; payload {width, height}. */
export const WINDOW_RESIZE_EVENT = "tarvo://resize";

/** What the host hands a listener for every event. */
export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/** Which sends a subscription hears: those to one window, or every send whatever its target. */
export type HostEventTarget = { kind: "Window"; label: string } | { kind: "Any" };

const MAIN_WINDOW_TARGET: HostEventTarget = { kind: "Window", label: MAIN_WINDOW_LABEL };

/**
 * Subscribes to a host event, by default as sent to the main window. Resolves with a function that
 * ends the subscription and releases the page callback.
 */
export async function listen<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
  target: HostEventTarget = MAIN_WINDOW_TARGET,
): Promise<Unlisten> {
  const callbackId = transformCallback((raw) => handler(raw as HostEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target, handler: callbackId });
  } catch (error) {
    unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    unregisterCallback(callbackId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}
