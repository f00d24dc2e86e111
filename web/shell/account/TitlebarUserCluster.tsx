import type { User, UserStatus } from "../../session";
import { UpdateIndicator } from "../standins";
import type { UpdatePhase } from "../standins";
import { AccountMenu } from "./AccountMenu";
import { ChatButton } from "./ChatButton";
import { NotificationsButton } from "./NotificationsButton";
import { stopMouseDown } from "../../ui";

export interface TitlebarUserClusterProps {
  user: User;
  onLogout: () => void;
  onStatusChange?: (status: UserStatus) => void;
  notificationCount?: number;
  updatePhase?: UpdatePhase;
  updateProgress?: number;
  updateVersion?: string | null;
  onUpdateIndicatorClick?: () => void;
}

export function TitlebarUserCluster({
  user,
  onLogout,
  onStatusChange,
  notificationCount = 0,
  updatePhase = "idle",
  updateProgress = 0,
  updateVersion = null,
  onUpdateIndicatorClick,
}: TitlebarUserClusterProps) {
  return (
    <div className="titlebar-pill titlebar-user-cluster" onMouseDown={stopMouseDown}>
      <ChatButton />
      <NotificationsButton count={notificationCount} showDot />
      <UpdateIndicator
        phase={updatePhase}
        progress={updateProgress}
        version={updateVersion}
        onClick={onUpdateIndicatorClick}
      />
      <span className="titlebar-vdivider shrink-0" aria-hidden="true" />
      <AccountMenu user={user} onLogout={onLogout} onStatusChange={onStatusChange} />
    </div>
  );
}
