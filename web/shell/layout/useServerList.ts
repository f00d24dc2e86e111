import { useEffect, useRef, useState } from "react";
import { lateAnswerGuard } from "../../hooks";
import type { ApiClient, Group } from "../../api";

/**
 * The signed-in user's servers, loaded once per client, and again each time the backend comes back
 * (`backendReturns` moves) until a list has come. Any failure, and a reply that is not a list, leaves the
 * list empty; a reply for a client that has since been replaced, or for a load asked again, is dropped.
 */
export function useServerList(api: ApiClient, backendReturns = 0): Group[] {
  const [servers, setServers] = useState<Group[]>([]);
  // The client whose list has come: a return of the backend then asks nothing.
  const listed = useRef<ApiClient | null>(null);
  useEffect(() => {
    if (listed.current === api) return;
    const guard = lateAnswerGuard();
    api.getGroups().then(
      (reply) => {
        if (guard.isLate()) return;
        if (Array.isArray(reply)) listed.current = api;
        setServers(Array.isArray(reply) ? reply : []);
      },
      () => {
        if (!guard.isLate()) setServers([]);
      },
    );
    return guard.end;
  }, [api, backendReturns]);
  return servers;
}
