// The hub's profile state, its "profile" page and its two dialogs come from the profile feature.
export { prefetchProfileParts, useHubProfile } from "../profile";
export type { HubProfile, ProfileStateProps as HubProfileProps } from "../profile";
