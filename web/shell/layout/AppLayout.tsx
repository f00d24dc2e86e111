import type { ReactNode } from "react";
import type { ApiClient, Group } from "../../api";
import type { User } from "../../session";
import { Titlebar } from "../titlebar/Titlebar";
import type { Breadcrumb } from "../titlebar/Breadcrumbs";
import { AppLogo } from "./AppLogo";
import { SidebarRail } from "./SidebarRail";
import { stopMouseDown } from "../../ui";

export interface AppLayoutProps {
  children?: ReactNode;
  headerActions?: ReactNode;
  breadcrumbs?: Breadcrumb[];
  onLogout?: () => void;
  onGoHome?: () => void;
  user?: User;
  api?: ApiClient;
  selectedServerId?: number | null;
  onSelectServer?: (group: Group) => void;
  autoSelectServer?: boolean;
  /** Moves each time the backend comes back: a server list that has not come yet is asked for again. */
  backendReturns?: number;
  sidebarOnly?: boolean;
}

export function AppLayout({
  children,
  headerActions,
  breadcrumbs,
  onLogout,
  onGoHome,
  user,
  api,
  selectedServerId = null,
  onSelectServer,
  autoSelectServer = false,
  backendReturns,
  sidebarOnly = false,
}: AppLayoutProps) {
  const showRail = !sidebarOnly && user !== undefined && api !== undefined && onSelectServer !== undefined;
  return (
    <div className="app-layout">
      {/* A press anywhere in the sidebar neither starts a window drag nor closes the title bar's menus. */}
      <aside className="app-sidebar" onMouseDown={stopMouseDown}>
        <div className="app-sidebar-logo">
          <div className="app-sidebar-logo-inner">
            <AppLogo />
          </div>
          <hr className="side-rail-divider" />
        </div>
        {showRail && (
          <SidebarRail
            user={user}
            api={api}
            selectedServerId={selectedServerId}
            onSelectServer={onSelectServer}
            onGoHome={onGoHome}
            autoSelectServer={autoSelectServer}
            backendReturns={backendReturns}
          />
        )}
      </aside>
      <div className="app-body">
        <Titlebar actions={headerActions} breadcrumbs={breadcrumbs} onLogout={onLogout} />
        <div className="app-body-content">{children}</div>
      </div>
    </div>
  );
}
