import { TitlebarTooltip } from "./TitlebarTooltip";
import { ExitIcon, stopMouseDown } from "../../ui";

export function LogoutButton({ onLogout }: { onLogout: () => void }) {
  return (
    <TitlebarTooltip label="Выйти">
      <button
        type="button"
        className="titlebar-logout-btn"
        aria-label="Выйти"
        onMouseDown={stopMouseDown}
        onClick={onLogout}
      >
        <ExitIcon />
      </button>
    </TitlebarTooltip>
  );
}
