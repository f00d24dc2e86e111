// Stand-ins for the messenger, the home hub and the update flow until they land; each follows the
// interface the shell relies on, so replacing one is a change of import.
export { useAppUpdate } from "./useAppUpdate";
export { UpdateIndicator } from "./UpdateIndicator";
export { UpdatePrompt } from "./UpdatePrompt";
export type { AppUpdate, UpdatePhase, UpdateState } from "./updateTypes";
