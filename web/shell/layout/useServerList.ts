import { useEffect, useState } from "react";
import type { ApiClient, Group } from "../../api";

/**
 * The signed-in user's servers, loaded once per client. Any failure, and a reply that is not a list,
 * leaves the list empty; a reply for a client that has since been replaced is dropped.
 */
export function useServerList(api: ApiClient): Group[] {
  const [servers, setServers] = useState<Group[]>([]);
  useEffect(() => {
    let live = true;
    api.getGroups().then(
      (reply) => {
        if (live) setServers(Array.isArray(reply) ? reply : []);
      },
      () => {
        if (live) setServers([]);
      },
    );
    return () => {
      live = false;
    };
  }, [api]);
  return servers;
}
