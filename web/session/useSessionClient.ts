import { useCallback, useEffect, useRef, useState } from "react";
import { createApiClient } from "../api";
import type { ApiClient } from "../api";
import { lateAnswerGuard } from "../hooks";
import type { LateAnswerGuard } from "../hooks";

export interface SessionClient {
  api: ApiClient;
  /** The round of `api`: ended once the client is replaced. */
  clientRound: () => LateAnswerGuard;
}

/**
 * The backend client of `token`: a new one per token is what makes every data-loading view load again
 * after sign-in or sign-out. Answers asked for under one client are late once it has been replaced: they
 * belong to a session that is gone (sign-out, or another sign-in).
 */
export function useSessionClient(token: string | null): SessionClient {
  const [client, setClient] = useState(() => ({ token, api: createApiClient() }));
  if (client.token !== token) setClient({ token, api: createApiClient() });
  const { api } = client;
  const round = useRef(lateAnswerGuard());
  useEffect(() => {
    const guard = lateAnswerGuard();
    round.current = guard;
    return guard.end;
  }, [api]);
  const clientRound = useCallback(() => round.current, []);
  return { api, clientRound };
}
