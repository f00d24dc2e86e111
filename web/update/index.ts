export { useAppUpdate, UPDATE_CHECK_INTERVAL_MS, MIN_CHECKING_MS } from "./useAppUpdate";
export { UpdateIndicator } from "./UpdateIndicator";
export type { UpdateIndicatorProps } from "./UpdateIndicator";
export { LazyUpdatePrompt, loadUpdatePrompt } from "./lazyUpdatePrompt";
export type { UpdatePromptProps } from "./UpdatePrompt";
export type { AppUpdate, UpdatePhase, UpdateProgress, UpdateState } from "./types";
