import { useEffect } from "react";
import type { ApiClient } from "../../api";
import { displayName, mergeProfile, sameUser } from "../../session";
import type { User } from "../../session";

export interface HomeHubProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
}

/** Stand-in for the home hub: its root, its greeting, and its own profile load. */
export function HomeHub({ user, api, onUserUpdate }: HomeHubProps) {
  const userId = user.id;
  useEffect(() => {
    let live = true;
    api.getAccountProfile().then(
      (profile) => {
        if (!live || typeof profile !== "object" || profile === null || typeof profile.login !== "string") return;
        const merged = mergeProfile(user, profile);
        if (!sameUser(user, merged)) onUserUpdate(merged);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Loads per client, handler and user id, as the hub does; other user changes come back through props.
  }, [api, onUserUpdate, userId]);

  return (
    <div className="hub flex h-full items-center justify-center" aria-label="Главная">
      <div className="tarvo-panel p-8">
        <p className="text-sm text-slate-400">Добро пожаловать,</p>
        <p className="text-lg font-semibold">{displayName(user)}</p>
      </div>
    </div>
  );
}
