import { useState } from "react";
import type { MouseEvent, ReactNode } from "react";
import { DRAG_REGION_ATTRIBUTE, isDesktop, isDragRegionTarget, toggleMaximizeWindow } from "../../api";
import { Breadcrumbs } from "./Breadcrumbs";
import type { Breadcrumb } from "./Breadcrumbs";
import { LogoutButton } from "./LogoutButton";
import { WindowMenu } from "./WindowMenu";

export interface TitlebarProps {
  actions?: ReactNode;
  breadcrumbs?: Breadcrumb[];
  onLogout?: () => void;
}

const baseClass = "titlebar titlebar--top titlebar--chrome flex shrink-0 select-none items-center gap-2 px-3";
const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "true" };

/**
 * A double press directly on a drag region already toggles maximise in the host's drag handling (on its
 * second press); toggling here as well would undo it. Every other double click in the bar toggles here.
 */
function onHeaderDoubleClick(event: MouseEvent<HTMLElement>): void {
  if (isDragRegionTarget(event.target)) return;
  toggleMaximizeWindow();
}

/** The window's own caption: a drag region with window controls inside the host, a plain bar elsewhere. */
export function Titlebar({ actions, breadcrumbs = [], onLogout }: TitlebarProps) {
  const [desktop] = useState(isDesktop);

  if (!desktop) {
    return (
      <header className={`${baseClass} titlebar--web`}>
        <div className="titlebar-leading min-w-0 flex-1">
          <Breadcrumbs items={breadcrumbs} />
        </div>
        <div className="titlebar-right-rail">
          {actions}
          {onLogout && <LogoutButton onLogout={onLogout} />}
        </div>
      </header>
    );
  }

  return (
    <header className={baseClass} {...dragRegion} onDoubleClick={onHeaderDoubleClick}>
      <div className="titlebar-leading min-w-0 flex-1">
        <Breadcrumbs items={breadcrumbs} />
        <div className="titlebar-drag min-w-0 flex-1" {...dragRegion} />
      </div>
      <div className="titlebar-right-rail">
        {actions}
        {onLogout && <LogoutButton onLogout={onLogout} />}
        <WindowMenu />
      </div>
    </header>
  );
}
