import { stopMouseDown } from "../common/stopMouseDown";
import { ExitIcon } from "./icons";
import { TitlebarTooltip } from "./TitlebarTooltip";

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
