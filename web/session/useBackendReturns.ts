import { useEffect, useState } from "react";
import type { SessionCheck } from "./sessionCheck";

/**
 * Counts the times the backend has come back while signed in: the confirmation of a session that it had
 * left unconfirmed, and the network's return while the session stands confirmed (an unconfirmed session
 * asks again then, and its confirmation counts). A view that loads once per client and has not got its
 * data (the server list, the hub's profile) loads again at each: otherwise a start while the backend was
 * down would leave it empty until the next sign-in.
 */
export function useBackendReturns(check: SessionCheck): number {
  const [returns, setReturns] = useState(0);
  const [lastCheck, setLastCheck] = useState(check);
  if (check !== lastCheck) {
    setLastCheck(check);
    if (lastCheck === "unconfirmed" && check === "confirmed") setReturns(returns + 1);
  }

  const confirmed = check === "confirmed";
  useEffect(() => {
    if (!confirmed) return;
    const networkBack = () => setReturns((count) => count + 1);
    window.addEventListener("online", networkBack);
    return () => window.removeEventListener("online", networkBack);
  }, [confirmed]);
  return returns;
}
