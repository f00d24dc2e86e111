import { lazy } from "react";
import { loadUpdatePrompt } from "../../update";

// The screens after sign-in are chunks of their own: the first chunk holds only what the sign-in
// screen and the frame need, so the first paint does not wait for the hub, the messenger or the
// voice room. Each loader is the one place its chunk is asked for, so prefetching and showing share
// one request.
const loadHub = () => import("../../hub");
const loadMessenger = () => import("../../messenger");

export const LazyHomeHub = lazy(() => loadHub().then((m) => ({ default: m.HomeHub })));
export const LazyMessengerView = lazy(() => loadMessenger().then((m) => ({ default: m.MessengerView })));

/** Asks for the chunks of the screens after sign-in, so the first click on one does not wait. */
export function prefetchScreens(): void {
  const ignore = () => undefined;
  loadHub()
    .then((hub) => hub.prefetchHubParts())
    .catch(ignore);
  loadMessenger()
    .then((messenger) => messenger.prefetchMessengerParts())
    .catch(ignore);
  loadUpdatePrompt().catch(ignore);
}

/** Runs the prefetch once the page is idle (or soon, where the engine has no idle callback). */
export function prefetchWhenIdle(): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(prefetchScreens, { timeout: 2_000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(prefetchScreens, 200);
  return () => window.clearTimeout(id);
}
