import { feedNavIcon, friendsNavIcon } from "./navIcons";

/** The page the hub shows. */
export type HubPage = "profile" | "feed" | "friends" | "support" | "settings";

export interface HubNavItem {
  id: HubPage;
  label: string;
  /** Shown in the icon slot when no picture exists for the id. */
  icon: string;
}

export const hubNavItems: readonly HubNavItem[] = [
  { id: "feed", label: "Лента", icon: "" },
  { id: "friends", label: "Друзья", icon: "" },
];

export const hubOtherItems: readonly HubNavItem[] = [
  { id: "support", label: "Поддержка", icon: "?" },
  // U+2699 alone: a variation selector would turn it into a coloured emoji on some systems.
  { id: "settings", label: "Настройки", icon: "\u2699" },
];

export const hubNavIcons: Readonly<Partial<Record<HubPage, string>>> = {
  feed: feedNavIcon,
  friends: friendsNavIcon,
};

const selectablePages: ReadonlySet<string> = new Set(["feed", "friends", "support", "settings"]);

/**
 * The page a navigation item leads to, or null when the id is not one of them. "profile" is not among
 * them: its own three controls set it directly.
 */
export function navTarget(id: string): HubPage | null {
  return selectablePages.has(id) ? (id as HubPage) : null;
}
