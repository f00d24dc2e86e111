import { useEffect, useState } from "react";
import { isMaximized, listen, WINDOW_RESIZE_EVENT } from "../../api";
import { lateAnswerGuard } from "../../hooks";
import type { Unlisten } from "../../api";

function release(unlisten: Unlisten): void {
  unlisten().catch(() => undefined);
}

/**
 * Whether the window is maximised: asked at mount and again after every resize. Failures keep the last
 * answer. A subscription that answers only after the view has gone is released as soon as it arrives,
 * so no listener outlives the view.
 */
export function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const guard = lateAnswerGuard();
    let unlisten: Unlisten | null = null;
    const ask = () => {
      isMaximized().then(
        (answer) => {
          if (!guard.isLate()) setMaximized(answer === true);
        },
        () => undefined,
      );
    };
    ask();
    listen(WINDOW_RESIZE_EVENT, ask).then(
      (stop) => {
        if (guard.isLate()) release(stop);
        else unlisten = stop;
      },
      () => undefined,
    );
    return () => {
      guard.end();
      if (unlisten) release(unlisten);
    };
  }, []);
  return maximized;
}
