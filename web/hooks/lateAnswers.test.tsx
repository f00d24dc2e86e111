import { render } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { useMountRound } from "./lateAnswers";
import type { LateAnswerGuard } from "./lateAnswers";

// A component that takes the round after mount, as a user action or an effect's await would.
function Probe({ rounds }: { rounds: LateAnswerGuard[] }) {
  const mountRound = useMountRound();
  rounds.push(mountRound());
  return null;
}

describe("useMountRound", () => {
  it.each([
    { name: "a plain mount", wrap: (node: React.ReactElement) => node },
    { name: "React's development double mount", wrap: (node: React.ReactElement) => <StrictMode>{node}</StrictMode> },
  ])("$name: the round lasts while mounted and ends on unmount", ({ wrap }) => {
    const taken: LateAnswerGuard[] = [];
    const view = render(wrap(<Probe rounds={taken} />));
    const current: LateAnswerGuard[] = [];
    view.rerender(wrap(<Probe rounds={current} />));
    // The round a rerender sees is live: the double mount's first round was ended and replaced.
    expect(current.every((round) => !round.isLate())).toBe(true);
    view.unmount();
    expect(current.every((round) => round.isLate())).toBe(true);
    expect(taken.at(-1)?.isLate()).toBe(true);
  });
});
