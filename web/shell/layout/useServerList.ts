import { useEffect, useState } from "react";
import { lateAnswerGuard } from "../../api";
import type { ApiClient, Group } from "../../api";

/**
 * The signed-in user's servers, loaded once per client. Any failure, and a reply that is not a list,
 * leaves the list empty; a reply for a client that has since been replaced is dropped.
 */
export function useServerList(api: ApiClient): Group[] {
  const [servers, setServers] = useState<Group[]>([]);
  useEffect(() => {
    const guard = lateAnswerGuard();
    api.getGroups().then(
      (reply) => {
        if (!guard.isLate()) setServers(Array.isArray(reply) ? reply : []);
      },
      () => {
        if (!guard.isLate()) setServers([]);
      },
    );
    return guard.end;
  }, [api]);
  return servers;
}
