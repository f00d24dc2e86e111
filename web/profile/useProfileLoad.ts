import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, isAccountProfile } from "../api";
import type { AccountProfile, ApiClient, User } from "../api";
import { useLatest } from "../hooks";
import { mergeProfile, sameUser } from "../session";
import { LOAD_FAILED_TEXT } from "./profileRules";

export /** The profile fields a change answers; a load that started before the change must not undo them. */
function withChangedFields(profile: AccountProfile, user: User): AccountProfile {
  return {
    ...profile,
    display_name: user.display_name,
    avatar_url: user.avatar_url,
    banner_url: user.banner_url,
    bio: user.bio,
  };
}

export interface ProfileLoad {
  loadedProfile: AccountProfile | null;
  setLoadedProfile: (update: (profile: AccountProfile | null) => AccountProfile | null) => void;
  loadError: string | null;
  /** Tells the load about a change the backend confirmed, so an older reply cannot undo it. */
  recordChange: (reply: User) => void;
}

/**
 * The profile as the backend holds it, loaded once per client, handler and user; what it adds to the
 * user goes to `onUserUpdate`.
 */
export function useProfileLoad(api: ApiClient, user: User, onUserUpdate: (user: User) => void): ProfileLoad {
  const [loadedProfile, setLoadedProfile] = useState<AccountProfile | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Counts successful changes, so a load that started before one knows its reply is older than it.
  const changes = useRef({ count: 0, last: null as User | null });
  const recordChange = useCallback((reply: User) => {
    changes.current = { count: changes.current.count + 1, last: reply };
  }, []);

  const latestUser = useLatest(user);
  const userId = user.id;
  useEffect(() => {
    let cancelled = false;
    const startUser = latestUser.current;
    const changesAtStart = changes.current.count;
    api.getAccountProfile().then(
      (reply) => {
        if (cancelled) return;
        // Merging anything but a profile record would wipe the user's fields.
        if (!isAccountProfile(reply)) {
          setLoadError(LOAD_FAILED_TEXT);
          return;
        }
        const changedSince = changes.current.count !== changesAtStart ? changes.current.last : null;
        setLoadedProfile(changedSince ? withChangedFields(reply, changedSince) : reply);
        setLoadError(null);
        if (changedSince) return;
        const merged = mergeProfile(startUser, reply);
        if (!sameUser(startUser, merged)) onUserUpdate(merged);
      },
      (failure: unknown) => {
        if (!cancelled) setLoadError(failureText(failure, LOAD_FAILED_TEXT));
      },
    );
    return () => {
      cancelled = true;
    };
    // Only a new client, handler or user reloads; the other user changes come back as props.
  }, [api, onUserUpdate, userId, latestUser]);

  return { loadedProfile, setLoadedProfile, loadError, recordChange };
}
