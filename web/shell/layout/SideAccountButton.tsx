import type { User } from "../../session";
import { UserAvatar } from "../../ui";

export interface SideAccountButtonProps {
  user: User;
  onGoHome?: () => void;
  active: boolean;
}

export function SideAccountButton({ user, onGoHome, active }: SideAccountButtonProps) {
  return (
    <div className="side-account">
      <button
        type="button"
        className={active ? "side-account-trigger side-account-trigger--active" : "side-account-trigger"}
        aria-label="На главную"
        title="На главную"
        onClick={() => onGoHome?.()}
      >
        <UserAvatar user={user} square />
      </button>
    </div>
  );
}
