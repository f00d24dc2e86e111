import { useReducer } from "react";
import type { AccountProfile, ProfilePatch, User } from "../api";
import { CLOSED_EDIT, moveProfileEdit } from "./profileEditDraft";
import { EDIT_SAVE_FAILED_TEXT, decideEditSave } from "./profileRules";
import { withChangedFields } from "./useProfileLoad";
import type { ProfileSave } from "./useProfileSave";

export interface ProfileEdit {
  editOpen: boolean;
  bioDraft: string;
  bannerDraft: string | null;
  bannerUrlDraft: string;
  openProfileEdit: () => void;
  onBioChange: (text: string) => void;
  /** A preset, a cropped picture or none; it replaces a typed link. */
  onBannerDraftChange: (value: string | null) => void;
  onBannerUrlDraftChange: (text: string) => void;
  closeProfileEdit: () => void;
  saveProfileEdit: () => Promise<void>;
}

export interface ProfileEditInput {
  /** What the profile shows now: the dialog opens on it, and a save that would not change it sends nothing. */
  shown: { bio: string | null; banner: string | null };
  sendChange: (patch: ProfilePatch) => Promise<User>;
  save: Pick<ProfileSave, "runSave" | "setActionError">;
  setLoadedProfile: (update: (profile: AccountProfile | null) => AccountProfile | null) => void;
}

/** The bio and banner edit dialog: its drafts (`moveProfileEdit`) and its save. */
export function useProfileEdit({ shown, sendChange, save, setLoadedProfile }: ProfileEditInput): ProfileEdit {
  const [draft, move] = useReducer(moveProfileEdit, CLOSED_EDIT);
  const { runSave, setActionError } = save;

  const openProfileEdit = () => {
    move({ type: "opened", bio: shown.bio, banner: shown.banner });
    setActionError(null);
  };

  const saveProfileEdit = async () => {
    const decision = decideEditSave({ bio: draft.bio, banner: draft.banner, bannerUrl: draft.bannerUrl }, shown);
    if (decision.kind === "refuse") {
      setActionError(decision.error);
      return;
    }
    if (decision.kind === "unchanged") {
      move({ type: "closed" });
      return;
    }
    await runSave(EDIT_SAVE_FAILED_TEXT, async (mount) => {
      const reply = await sendChange({ bio: decision.bio, banner_url: decision.banner });
      if (mount.isLate()) return;
      setLoadedProfile((profile) => (profile ? withChangedFields(profile, reply) : profile));
      move({ type: "closed" });
    });
  };

  return {
    editOpen: draft.open,
    bioDraft: draft.bio,
    bannerDraft: draft.banner,
    bannerUrlDraft: draft.bannerUrl,
    openProfileEdit,
    onBioChange: (text) => move({ type: "bioTyped", text }),
    onBannerDraftChange: (banner) => move({ type: "bannerChosen", banner }),
    onBannerUrlDraftChange: (text) => move({ type: "bannerUrlTyped", text }),
    closeProfileEdit: () => move({ type: "closed" }),
    saveProfileEdit,
  };
}
