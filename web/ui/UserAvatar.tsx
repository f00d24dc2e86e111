import { useState } from "react";
import { displayName, initials, statusLabel } from "../session";
import type { User, UserStatus } from "../api";
import { loginHue } from "./loginHue";
import { usePictureCopy } from "../pictures";

// The largest an avatar is shown: the profile's own. Every smaller one shares its copy.
const AVATAR_BOX = { width: 96, height: 96 };

export interface UserAvatarProps {
  user: User;
  /** Takes the place of the user's avatar_url whenever it is set (an empty text included). */
  src?: string | null;
  className?: string;
  square?: boolean;
  /** Takes the place of the user's status whenever it is set. */
  status?: UserStatus | null;
  showStatus?: boolean;
}

/** A user's picture, or initials on the login's colour, with an optional presence dot. */
export function UserAvatar({ user, src, className = "", square = false, status, showStatus = true }: UserAvatarProps) {
  const source = src ?? user.avatar_url;
  // Only the source that failed is given up: a new one gets a fresh try even after the previous one failed.
  const [failedSource, setFailedSource] = useState<unknown>(undefined);
  const pictureUsable = failedSource !== source;
  // Initials until the picture is read and checked, and for good when it is refused; the checked copy is
  // what is shown, never the address.
  const picture = usePictureCopy(source, AVATAR_BOX);

  const base = square ? "user-avatar user-avatar--square" : "user-avatar";
  const classes = `${base} ${className}`.trim();
  const shownStatus: unknown = status ?? user.status;

  const avatar =
    picture?.verdict === "fits" && pictureUsable ? (
      <img src={picture.src} alt="" className={classes} onError={() => setFailedSource(source)} />
    ) : (
      <span className={classes} aria-hidden="true" style={{ background: `hsl(${loginHue(user.login)} 55% 42%)` }}>
        {initials(displayName(user))}
      </span>
    );

  if (!showStatus || typeof shownStatus !== "string" || shownStatus === "") return avatar;
  return (
    <span
      className={className.includes("user-avatar--lg") ? "user-avatar-wrap user-avatar-wrap--lg" : "user-avatar-wrap"}
    >
      {avatar}
      <span
        className={`user-status-dot user-status-dot--${shownStatus}`}
        title={statusLabel(shownStatus)}
        aria-hidden="true"
      />
    </span>
  );
}
