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
