import { displayName, statusLabel, statusOptions } from "../../session";
import type { User, UserStatus } from "../../session";
import { useAppVersion } from "./useAppVersion";
import { CaretIcon, StatusCheckIcon, stopMouseDown, usePopover, UserAvatar } from "../../ui";

export interface AccountMenuProps {
  user: User;
  onLogout: () => void;
  onStatusChange?: (status: UserStatus) => void;
}

export function AccountMenu({ user, onLogout, onStatusChange }: AccountMenuProps) {
  const version = useAppVersion();
  const { rootRef, open, toggle, close } = usePopover(true);

  const name = displayName(user);
  // Shown as held: the owner normalises, and an unknown status marks no option.
  const current: unknown = user.status;

  const choose = (value: UserStatus) => {
    if (value !== current) onStatusChange?.(value);
  };

  return (
    <div ref={rootRef} className="account-menu-root relative">
      <button
        type="button"
        className="account-trigger"
        aria-label="Аккаунт"
        aria-expanded={open}
        aria-haspopup="menu"
        onMouseDown={stopMouseDown}
        onClick={toggle}
      >
        <UserAvatar user={user} />
        <span className="account-display-name">{name}</span>
        <CaretIcon className={open ? "account-caret account-caret--open" : "account-caret"} />
      </button>
      {open && (
        <div className="titlebar-dropdown titlebar-dropdown--account" role="menu" onMouseDown={stopMouseDown}>
          <div className="account-dropdown-header">
            <UserAvatar user={user} className="user-avatar--lg" />
            <div className="min-w-0">
              <p className="truncate text-sm font-semibold text-white">{name}</p>
              <p className="text-xs text-slate-500">@{user.login}</p>
              <p className="account-dropdown-status">
                <span
                  className={`user-status-dot user-status-dot--sm user-status-dot--${String(current)}`}
                  aria-hidden="true"
                />
                {statusLabel(current)}
              </p>
            </div>
          </div>
          <div className="titlebar-dropdown-divider" />
          <div className="account-status-section" role="group" aria-label="Статус">
            {statusOptions.map((option) => {
              const active = option.value === current;
              return (
                <button
                  key={option.value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={active}
                  className={
                    active
                      ? "titlebar-dropdown-item account-status-item account-status-item--active"
                      : "titlebar-dropdown-item account-status-item"
                  }
                  onClick={() => choose(option.value)}
                >
                  <span
                    className={`user-status-dot user-status-dot--menu user-status-dot--${option.value}`}
                    aria-hidden="true"
                  />
                  <span className="account-status-label">{option.label}</span>
                  {active && <StatusCheckIcon />}
                </button>
              );
            })}
          </div>
          <div className="titlebar-dropdown-divider" />
          <div className="account-about-section" role="group" aria-label="О программе">
            <p className="account-about-label">О программе</p>
            <p className="account-about-version">{version ? `Версия ${version}` : "Загрузка…"}</p>
          </div>
          <button
            type="button"
            role="menuitem"
            className="titlebar-dropdown-item titlebar-dropdown-item--danger"
            onClick={() => {
              close();
              onLogout();
            }}
          >
            Выйти
          </button>
        </div>
      )}
    </div>
  );
}
