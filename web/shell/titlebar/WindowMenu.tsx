import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../../api";
import { TitlebarTooltip } from "./TitlebarTooltip";
import { useWindowMaximized } from "./useWindowMaximized";
import { DotsIcon, stopMouseDown, usePopover } from "../../ui";

export function WindowMenu() {
  const maximized = useWindowMaximized();
  const { rootRef, open, toggle, close } = usePopover(true);
  const tabIndex = open ? 0 : -1;

  return (
    <div ref={rootRef} className="titlebar-window-menu">
      <TitlebarTooltip label="Управление окном" hidden={open}>
        <button
          type="button"
          className={open ? "titlebar-menu-trigger titlebar-menu-trigger--open" : "titlebar-menu-trigger"}
          aria-label="Управление окном"
          aria-expanded={open}
          onMouseDown={stopMouseDown}
          onClick={toggle}
        >
          <DotsIcon />
        </button>
      </TitlebarTooltip>
      <div
        className={open ? "titlebar-controls-drawer titlebar-controls-drawer--open" : "titlebar-controls-drawer"}
        aria-hidden={open ? undefined : true}
      >
        <button
          type="button"
          className="titlebar-btn"
          aria-label="Свернуть"
          tabIndex={tabIndex}
          onClick={() => {
            close();
            minimizeWindow();
          }}
        >
          <span className="titlebar-icon titlebar-icon--minimize" />
        </button>
        <button
          type="button"
          className="titlebar-btn"
          aria-label={maximized ? "Восстановить" : "Развернуть"}
          tabIndex={tabIndex}
          onClick={() => toggleMaximizeWindow()}
        >
          <span
            className={maximized ? "titlebar-icon titlebar-icon--restore" : "titlebar-icon titlebar-icon--maximize"}
          />
        </button>
        <button
          type="button"
          className="titlebar-btn titlebar-btn--close"
          aria-label="Закрыть"
          tabIndex={tabIndex}
          onClick={() => {
            close();
            closeWindow();
          }}
        >
          <span className="titlebar-icon titlebar-icon--close" />
        </button>
      </div>
    </div>
  );
}
