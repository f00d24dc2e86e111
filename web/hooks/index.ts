// React hooks that every feature may use, and the late-answer guard they share; this folder depends on no other.
export { useLatest } from "./useLatest";
export { lateAnswerGuard, useMountRound } from "./lateAnswers";
export type { LateAnswerGuard } from "./lateAnswers";
