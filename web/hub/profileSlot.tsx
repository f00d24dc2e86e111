// The hub's profile state and the pieces drawn from it: the "profile" page and the two dialogs. This
// interim version only loads the account profile (which the friends badge and the friends page read) and
// shows a plain profile page; the profile feature takes this file over with its full state and views.
import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import type { AccountProfile, ApiClient } from "../api";
import { displayName, mergeProfile, sameUser } from "../session";
import type { User } from "../session";

export interface HubProfileProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
}

export interface HubProfile {
  /** The profile of the last successful load; null before it and after failed ones. */
  loadedProfile: AccountProfile | null;
  /** The content of the "profile" page. */
  page: ReactNode;
  /** The profile edit dialog, rendered after the main column. */
  editDialog: ReactNode;
  /** The image crop dialog, rendered after the edit dialog so it lies above it. */
  cropDialog: ReactNode;
}

const LOAD_FAILED = "Не удалось загрузить профиль";

function failureText(err: unknown, fallback: string): string {
  return err instanceof Error && err.message !== "" ? err.message : fallback;
}

function isProfile(value: unknown): value is AccountProfile {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function useHubProfile({ user, api, onUserUpdate }: HubProfileProps): HubProfile {
  const [loadedProfile, setLoadedProfile] = useState<AccountProfile | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  const userId = user.id;
  useEffect(() => {
    let cancelled = false;
    // The user as it is when this run starts: later changes of it (name, status) start no new load.
    const startUser = user;
    api.getAccountProfile().then(
      (reply) => {
        if (cancelled) return;
        // An empty reply is no profile: merging it would wipe the user's fields.
        if (!isProfile(reply)) {
          setLoadError(LOAD_FAILED);
          return;
        }
        setLoadedProfile(reply);
        setLoadError(null);
        const merged = mergeProfile(startUser, reply);
        if (!sameUser(startUser, merged)) onUserUpdate(merged);
      },
      (err: unknown) => {
        if (!cancelled) setLoadError(failureText(err, LOAD_FAILED));
      },
    );
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new client, handler or user reloads
  }, [api, onUserUpdate, userId]);

  const page = (
    <section className="hub-section" aria-labelledby="hub-profile-heading">
      <div className="hub-section-head">
        <h2 id="hub-profile-heading" className="hub-section-title">
          {displayName(user)}
        </h2>
        <p className="hub-section-sub">@{user.login}</p>
      </div>
      {loadError ? (
        <p className="hub-empty" role="alert">
          {loadError}
        </p>
      ) : null}
    </section>
  );

  return { loadedProfile, page, editDialog: null, cropDialog: null };
}
