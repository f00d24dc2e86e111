import { useState } from "react";
import type { ProfilePatch, User } from "../api";
import { NAME_SAVE_FAILED_TEXT, displayNameToSend, nameDraftFor } from "./profileRules";
import type { ProfileSave } from "./useProfileSave";

export interface NameDraft {
  nameDraft: string;
  setNameDraft: (text: string) => void;
  /** Sends the drafted name when it differs from the stored one. */
  saveDisplayName: () => Promise<void>;
}

/** The display-name field: its text, reset by every new user value (unsaved text included), and its save. */
export function useNameDraft(
  user: User,
  sendChange: (patch: ProfilePatch) => Promise<User>,
  runSave: ProfileSave["runSave"],
): NameDraft {
  const [nameDraft, setNameDraft] = useState(() => nameDraftFor(user));
  const [draftUser, setDraftUser] = useState(user);
  if (draftUser !== user) {
    setDraftUser(user);
    setNameDraft(nameDraftFor(user));
  }

  const saveDisplayName = async () => {
    const value = displayNameToSend(nameDraft, user.display_name);
    if (value === undefined) return;
    await runSave(NAME_SAVE_FAILED_TEXT, async (mount) => {
      const reply = await sendChange({ display_name: value });
      if (!mount.isLate()) setNameDraft(nameDraftFor(reply));
    });
  };

  return { nameDraft, setNameDraft, saveDisplayName };
}
