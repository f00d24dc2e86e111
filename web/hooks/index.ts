// React hooks that every feature may use; this folder depends on no other.
export { useLatest } from "./useLatest";
