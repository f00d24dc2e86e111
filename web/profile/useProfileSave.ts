import { useState } from "react";
import { nonEmptyFailureText } from "../api";
import type { LateAnswerGuard } from "../hooks";

export interface ProfileSave {
  saving: boolean;
  actionError: string | null;
  setActionError: (text: string | null) => void;
  /**
   * Runs one save: `saving` while it is under way, the error cleared at its start and, when it fails,
   * `failedText` (or the backend's own word). `work` gets the mount round and asks it after each await.
   */
  runSave: (failedText: string, work: (mount: LateAnswerGuard) => Promise<void>) => Promise<void>;
}

/**
 * The state every profile change shares: whether one is being saved and the error of the last action. A
 * save can end after the hub is left (`mountRound`): its reply still reaches the session, only this view's
 * state is gone.
 */
export function useProfileSave(mountRound: () => LateAnswerGuard): ProfileSave {
  const [actionError, setActionError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const runSave = async (failedText: string, work: (mount: LateAnswerGuard) => Promise<void>) => {
    const mount = mountRound();
    setSaving(true);
    setActionError(null);
    try {
      await work(mount);
    } catch (failure) {
      if (!mount.isLate()) setActionError(nonEmptyFailureText(failure, failedText));
    } finally {
      if (!mount.isLate()) setSaving(false);
    }
  };

  return { saving, actionError, setActionError, runSave };
}
