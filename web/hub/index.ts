export { HomeHub } from "./HomeHub";
export { prefetchProfileParts as prefetchHubParts } from "./profileSlot";
export type { HomeHubProps } from "./HomeHub";
export { hubGreeting } from "./greeting";
export type { HubPage, HubNavItem } from "./navigation";
export type { HubProfile, HubProfileProps } from "./profileSlot";
