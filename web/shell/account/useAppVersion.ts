import { useEffect, useState } from "react";
import { getAppVersion } from "./getAppVersion";

/** Asks for the version once per mount; an answer after unmount is dropped. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let mounted = true;
    void getAppVersion().then((answer) => {
      if (mounted) setVersion(answer);
    });
    return () => {
      mounted = false;
    };
  }, []);
  return version;
}
