import { useCallback } from "react";
import type { RefObject } from "react";
import { isUserReply } from "../api";
import type { ApiClient, User, UserStatus } from "../api";
import type { LateAnswerGuard } from "../hooks";

/**
 * The status change: shows the new status at once and puts the previous one back when the backend
 * refuses it. A reply for a client that has been replaced (`clientRound`) changes nothing.
 */
export function useStatusChange(
  api: ApiClient,
  clientRound: () => LateAnswerGuard,
  userRef: RefObject<User | null>,
  updateUser: (user: User) => void,
): (status: UserStatus) => void {
  return useCallback(
    (status: UserStatus) => {
      const previous = userRef.current;
      if (!previous || previous.status === status) return;
      updateUser({ ...previous, status });
      const guard = clientRound();
      api.updateAccountProfile({ status }).then(
        (reply) => {
          if (guard.isLate()) return;
          updateUser(isUserReply(reply) ? reply : previous);
        },
        () => {
          if (!guard.isLate()) updateUser(previous);
        },
      );
    },
    [api, clientRound, updateUser, userRef],
  );
}
