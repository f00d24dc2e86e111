// The hub's profile: the drafts the page and the two dialogs share, and the three kinds of change. Each job
// is a hook of its own (the load, the picture crop, the name field, the edit dialog, what is shown); this one
// joins them and sends the changes.
import { useMountRound } from "../hooks";
import type { AccountProfile, ApiClient, ProfilePatch, User } from "../api";
import { AVATAR_SAVE_FAILED_TEXT, changedUser } from "./profileRules";
import { useNameDraft } from "./useNameDraft";
import type { NameDraft } from "./useNameDraft";
import { usePictureCrop } from "./usePictureCrop";
import type { PictureCrop } from "./usePictureCrop";
import { useProfileEdit } from "./useProfileEdit";
import type { ProfileEdit } from "./useProfileEdit";
import { useProfileLoad } from "./useProfileLoad";
import { useProfileSave } from "./useProfileSave";
import { useShownProfile } from "./useShownProfile";
import type { ShownProfile } from "./useShownProfile";

export type { CropRequest, CropTarget, PickedFiles } from "./usePictureCrop";

export interface ProfileStateProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
  /** Moves each time the backend comes back: a profile that has not loaded yet is asked for again. */
  backendReturns?: number;
}

export interface ProfileState extends NameDraft, ShownProfile, ProfileEdit, Omit<PictureCrop, "takeCrop"> {
  user: User;
  loadedProfile: AccountProfile | null;
  loadError: string | null;
  actionError: string | null;
  saving: boolean;
  /** Confirms the crop request now shown; a result for a request that was cancelled or replaced is dropped. */
  confirmCrop: (dataUrl: string) => Promise<void>;
}

export function useProfileState({ user, api, onUserUpdate, backendReturns }: ProfileStateProps): ProfileState {
  const mountRound = useMountRound();
  const save = useProfileSave(mountRound);
  const { cropRequest, handleAvatarFile, handleBannerFile, takeCrop, cancelCrop } = usePictureCrop(
    save.setActionError,
    mountRound,
  );
  const { loadedProfile, setLoadedProfile, loadError, recordChange } = useProfileLoad(
    api,
    user,
    onUserUpdate,
    backendReturns,
  );

  // A reply reaches the session (onUserUpdate) even after the hub is left; only this view's state is gone.
  const sendChange = async (patch: ProfilePatch): Promise<User> => {
    const reply = changedUser(await api.updateAccountProfile(patch));
    recordChange(reply);
    onUserUpdate(reply);
    return reply;
  };

  const name = useNameDraft(user, sendChange, save.runSave);
  const shown = useShownProfile(loadedProfile, user);
  const edit = useProfileEdit({
    shown: { bio: shown.shownBio, banner: shown.shownBanner },
    sendChange,
    save,
    setLoadedProfile,
  });

  const confirmCrop = async (dataUrl: string) => {
    const request = takeCrop();
    if (!request) return;
    if (request.target === "banner") {
      edit.onBannerDraftChange(dataUrl);
      return;
    }
    await save.runSave(AVATAR_SAVE_FAILED_TEXT, async () => {
      await sendChange({ avatar_url: dataUrl });
    });
  };

  return {
    user,
    loadedProfile,
    loadError,
    actionError: save.actionError,
    saving: save.saving,
    ...name,
    ...shown,
    handleAvatarFile,
    handleBannerFile,
    cropRequest,
    confirmCrop,
    cancelCrop,
    ...edit,
  };
}
