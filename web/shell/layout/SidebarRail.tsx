import type { ApiClient, Group } from "../../api";
import type { User } from "../../session";
import { ServerRail } from "./ServerRail";
import { SideAccountButton } from "./SideAccountButton";

export interface SidebarRailProps {
  user: User;
  api: ApiClient;
  selectedServerId: number | null;
  onSelectServer: (group: Group) => void;
  onGoHome?: () => void;
  autoSelectServer?: boolean;
  /** Moves each time the backend comes back: a server list that has not come yet is asked for again. */
  backendReturns?: number;
}

export function SidebarRail({
  user,
  api,
  selectedServerId,
  onSelectServer,
  onGoHome,
  autoSelectServer = false,
  backendReturns,
}: SidebarRailProps) {
  return (
    <div className="sidebar-rail">
      <SideAccountButton user={user} onGoHome={onGoHome} active={selectedServerId === null} />
      <hr className="side-rail-divider" />
      <ServerRail
        api={api}
        selectedId={selectedServerId}
        onSelect={onSelectServer}
        autoSelectFirst={autoSelectServer}
        backendReturns={backendReturns}
      />
    </div>
  );
}
