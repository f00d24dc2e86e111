import { useEffect, useState } from "react";
import { lateAnswerGuard } from "../../hooks";
import { getAppVersion } from "./getAppVersion";

/** Asks for the version once per mount; an answer after unmount is dropped. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    const guard = lateAnswerGuard();
    void getAppVersion().then((answer) => {
      if (!guard.isLate()) setVersion(answer);
    });
    return guard.end;
  }, []);
  return version;
}
