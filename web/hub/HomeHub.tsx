import { useCallback, useState } from "react";
import type { ApiClient } from "../api";
import type { User } from "../session";
import { FeedPage, FriendsPage } from "./FeedPages";
import type { ActivityItem, NewsItem } from "./feedItems";
import { hubGreeting } from "./greeting";
import { HubSettingsPage } from "./HubSettingsPage";
import { HubSidebar } from "./HubSidebar";
import { HubToolbar } from "./HubToolbar";
import { navTarget } from "./navigation";
import type { HubPage } from "./navigation";
import { useHubProfile } from "./profileSlot";
import { SupportPage } from "./SupportPage";

export interface HomeHubProps {
  user: User;
  api: ApiClient;
  /** The App root's handler for a changed user; it must keep one identity, or every change reloads. */
  onUserUpdate: (user: User) => void;
  /** Moves each time the backend comes back: a profile that has not loaded yet is asked for again. */
  backendReturns?: number;
}

// Nothing produces news or friend activity yet; the pages show their empty states.
const newsItems: readonly NewsItem[] = [];
const activityItems: readonly ActivityItem[] = [];

/**
 * The signed-in home screen. It always starts on the profile page: the App root mounts a new hub on every
 * return from a server, and the page is not remembered anywhere else.
 */
export function HomeHub({ user, api, onUserUpdate, backendReturns }: HomeHubProps) {
  const [page, setPage] = useState<HubPage>("profile");
  // Taken once per mount: the greeting does not change while the hub stays open.
  const [greeting] = useState(hubGreeting);
  const profile = useHubProfile({ user, api, onUserUpdate, backendReturns });

  const selectPage = useCallback((id: string) => {
    const target = navTarget(id);
    if (target !== null) setPage(target);
  }, []);
  const openProfile = useCallback(() => setPage("profile"), []);

  let content;
  switch (page) {
    case "profile":
      content = profile.page;
      break;
    case "feed":
      content = <FeedPage newsItems={newsItems} activityItems={activityItems} />;
      break;
    case "friends":
      content = <FriendsPage activityItems={activityItems} loadedProfile={profile.loadedProfile} />;
      break;
    case "support":
      content = <SupportPage />;
      break;
    case "settings":
      content = <HubSettingsPage />;
      break;
  }

  return (
    <div className="hub" aria-label="Главная">
      <HubSidebar
        user={user}
        greeting={greeting}
        page={page}
        loadedProfile={profile.loadedProfile}
        onOpenProfile={openProfile}
        onSelectPage={selectPage}
      />
      <div className="hub-main">
        <HubToolbar page={page} />
        {/* Keyed by page so a page that is left is discarded with its view state and scroll position. */}
        <div key={page} className="hub-scroll hub-tile">
          {content}
        </div>
      </div>
      {profile.editDialog}
      {profile.cropDialog}
    </div>
  );
}
