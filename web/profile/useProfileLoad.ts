import { useCallback, useEffect, useRef, useState } from "react";
import { nonEmptyFailureText, isAccountProfile } from "../api";
import type { AccountProfile, ApiClient, User } from "../api";
import { lateAnswerGuard, useLatest } from "../hooks";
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
 * The profile as the backend holds it, loaded once per client, handler and user, and again each time the
 * backend comes back (`backendReturns` moves) until a load has succeeded; what it adds to the user goes
 * to `onUserUpdate`.
 */
export function useProfileLoad(
  api: ApiClient,
  user: User,
  onUserUpdate: (user: User) => void,
  backendReturns = 0,
): ProfileLoad {
  const [loadedProfile, setLoadedProfile] = useState<AccountProfile | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Counts successful changes, so a load that started before one knows its reply is older than it.
  const changes = useRef({ count: 0, last: null as User | null });
  const recordChange = useCallback((reply: User) => {
    changes.current = { count: changes.current.count + 1, last: reply };
  }, []);

  const latestUser = useLatest(user);
  const userId = user.id;
  // Whether this client, handler and user have their profile: a return of the backend then asks nothing.
  // Declared before the load, so a new client, handler or user is forgotten before the load looks.
  const loaded = useRef(false);
  useEffect(() => {
    loaded.current = false;
  }, [api, onUserUpdate, userId]);

  useEffect(() => {
    if (loaded.current) return;
    const guard = lateAnswerGuard();
    const startUser = latestUser.current;
    const changesAtStart = changes.current.count;
    api.getAccountProfile().then(
      (reply) => {
        if (guard.isLate()) return;
        // Merging anything but a profile record would wipe the user's fields.
        if (!isAccountProfile(reply)) {
          setLoadError(LOAD_FAILED_TEXT);
          return;
        }
        loaded.current = true;
        const changedSince = changes.current.count !== changesAtStart ? changes.current.last : null;
        setLoadedProfile(changedSince ? withChangedFields(reply, changedSince) : reply);
        setLoadError(null);
        if (changedSince) return;
        const merged = mergeProfile(startUser, reply);
        if (!sameUser(startUser, merged)) onUserUpdate(merged);
      },
      (failure: unknown) => {
        if (!guard.isLate()) setLoadError(nonEmptyFailureText(failure, LOAD_FAILED_TEXT));
      },
    );
    return guard.end;
    // Only a new client, handler or user reloads, or a return of the backend before a load has succeeded;
    // the other user changes come back as props.
  }, [api, onUserUpdate, userId, latestUser, backendReturns]);

  return { loadedProfile, setLoadedProfile, loadError, recordChange };
}
