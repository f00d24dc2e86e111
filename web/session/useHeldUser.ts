import { useCallback, useEffect, useState } from "react";
import type { RefObject } from "react";
import type { User } from "../api";
import { useLatest } from "../hooks";
import { loadStoredUser, persistUser } from "./sessionStore";
import { userFromToken } from "./userFromToken";

export interface HeldUser {
  user: User | null;
  /** The user of the last change, for replies that arrive later than the render that asked. */
  userRef: RefObject<User | null>;
  /** Holds a user (or none) without storing it. */
  holdUser: (user: User | null) => void;
  /** Holds and stores a changed user. */
  updateUser: (user: User) => void;
}

/**
 * The session's user: the stored one at start, else the one the token names, shown at once (also while
 * the stored session is still being checked) and stored once shown.
 */
export function useHeldUser(token: string | null): HeldUser {
  const [user, setUser] = useState<User | null>(() => loadStoredUser());
  // Replies are applied to the user current when they arrive, not to the one of the render that asked.
  const userRef = useLatest(user);

  const holdUser = useCallback(
    (next: User | null) => {
      userRef.current = next;
      setUser(next);
    },
    [userRef],
  );

  const updateUser = useCallback(
    (next: User) => {
      holdUser(next);
      persistUser(next);
    },
    [holdUser],
  );

  const [tokenUser, setTokenUser] = useState<User | null>(null);
  if (token && !user) {
    const fromToken = userFromToken(token);
    if (fromToken) {
      setUser(fromToken);
      setTokenUser(fromToken);
    }
  }
  useEffect(() => {
    if (tokenUser) persistUser(tokenUser);
  }, [tokenUser]);

  return { user, userRef, holdUser, updateUser };
}
