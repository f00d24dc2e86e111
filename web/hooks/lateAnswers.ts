import { useCallback, useEffect, useRef } from "react";

/**
 * One round of asking: once the asker has moved on (its effect was cleaned up, or the channel or the
 * session it asked for is gone) every answer still to come is late, and a late answer changes nothing.
 */
export interface LateAnswerGuard {
  /** True once the round has ended. */
  readonly isLate: () => boolean;
  /** Ends the round; fits an effect's clean-up as it is. */
  readonly end: () => void;
}

export function lateAnswerGuard(): LateAnswerGuard {
  let late = false;
  return {
    isLate: () => late,
    end: () => {
      late = true;
    },
  };
}

/**
 * The round of the calling component's life, for answers and timers that a user action or an effect
 * awaits: it ends when the component unmounts, and a state update after that would reach a tree (or,
 * in a test, a whole page environment) that is gone. Take the round when the work starts and ask it
 * after every await. React's development double mount gets a fresh round for the second mount.
 */
export function useMountRound(): () => LateAnswerGuard {
  const round = useRef(lateAnswerGuard());
  useEffect(() => {
    if (round.current.isLate()) round.current = lateAnswerGuard();
    return round.current.end;
  }, []);
  return useCallback(() => round.current, []);
}
