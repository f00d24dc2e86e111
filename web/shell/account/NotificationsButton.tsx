import { BellIcon, stopMouseDown, usePopover } from "../../ui";

export interface NotificationsButtonProps {
  /** Nothing produces notifications yet; the count is taken but never shown. */
  count?: number;
  showDot?: boolean;
}

export function NotificationsButton({ showDot = true }: NotificationsButtonProps) {
  const { rootRef, open, toggle } = usePopover(false);

  return (
    <div ref={rootRef} className="relative z-[9004] shrink-0">
      <button
        type="button"
        className="titlebar-cluster-btn"
        aria-label="Уведомления"
        aria-expanded={open}
        onMouseDown={stopMouseDown}
        onClick={toggle}
      >
        <BellIcon />
        {/* The dot follows showDot alone, whatever the count. */}
        {showDot && <span className="titlebar-notify-dot" aria-hidden="true" />}
      </button>
      {open && (
        <div className="titlebar-dropdown titlebar-dropdown--notifications" role="menu" onMouseDown={stopMouseDown}>
          <p className="px-3 py-2 text-xs font-medium text-slate-400">Уведомления</p>
          <div className="border-t border-tarvo-border px-3 py-6 text-center text-sm text-slate-500">
            Пока нет новых уведомлений
          </div>
        </div>
      )}
    </div>
  );
}
