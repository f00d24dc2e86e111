import { lazy } from "react";

// The prompt shows only once an update is downloaded: its code is a chunk of its own, asked for while
// idle after sign-in (see loadUpdatePrompt) so it is there when the update is.
export const loadUpdatePrompt = () => import("./UpdatePrompt");

export const LazyUpdatePrompt = lazy(() => loadUpdatePrompt().then((m) => ({ default: m.UpdatePrompt })));
