// The hub's profile: the drafts the page and the two dialogs share, and the three kinds of change (the load
// and the picture crop are hooks of their own).
import { useMemo, useState } from "react";
import type { CSSProperties } from "react";
import { failureText, useMountRound } from "../api";
import type { AccountProfile, ApiClient, ProfilePatch, User } from "../api";
import { loginHue, usePictureVerdict } from "../ui";
import { bannerStyle, isBannerLink, isBannerPicture } from "./banner";
import { usePictureCrop } from "./usePictureCrop";
import type { CropRequest, PickedFiles } from "./usePictureCrop";
import { useProfileLoad, withChangedFields } from "./useProfileLoad";
import {
  AVATAR_SAVE_FAILED_TEXT,
  EDIT_SAVE_FAILED_TEXT,
  NAME_SAVE_FAILED_TEXT,
  achievementsOf,
  changedUser,
  decideEditSave,
  displayNameToSend,
  isUnlocked,
  nameDraftFor,
  shownField,
} from "./profileRules";

export type { CropRequest, CropTarget, PickedFiles } from "./usePictureCrop";

export interface ProfileStateProps {
  user: User;
  api: ApiClient;
  onUserUpdate: (user: User) => void;
}

export interface ProfileState {
  user: User;
  loadedProfile: AccountProfile | null;
  loadError: string | null;
  actionError: string | null;
  saving: boolean;
  nameDraft: string;
  setNameDraft: (text: string) => void;
  shownBio: string | null;
  shownBanner: string | null;
  heroBackground: CSSProperties;
  unlockedCount: number;
  achievementCount: number;
  saveDisplayName: () => Promise<void>;
  handleAvatarFile: (input: PickedFiles) => Promise<void>;
  handleBannerFile: (file: File) => Promise<void>;
  cropRequest: CropRequest | null;
  /** Confirms the crop request now shown; a result for a request that was cancelled or replaced is dropped. */
  confirmCrop: (dataUrl: string) => Promise<void>;
  cancelCrop: () => void;
  editOpen: boolean;
  bioDraft: string;
  bannerDraft: string | null;
  bannerUrlDraft: string;
  openProfileEdit: () => void;
  onBioChange: (text: string) => void;
  onBannerDraftChange: (value: string | null) => void;
  onBannerUrlDraftChange: (text: string) => void;
  closeProfileEdit: () => void;
  saveProfileEdit: () => Promise<void>;
}

export function useProfileState({ user, api, onUserUpdate }: ProfileStateProps): ProfileState {
  const [actionError, setActionError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [nameDraft, setNameDraft] = useState(() => nameDraftFor(user));
  const [editOpen, setEditOpen] = useState(false);
  const [bioDraft, setBioDraft] = useState("");
  const [bannerDraft, setBannerDraft] = useState<string | null>(null);
  const [bannerUrlDraft, setBannerUrlDraft] = useState("");
  // A save or a picture read can end after the hub is left. Its reply still reaches the session
  // (onUserUpdate), only this view's state is gone.
  const mountRound = useMountRound();
  const { cropRequest, handleAvatarFile, handleBannerFile, takeCrop, cancelCrop } = usePictureCrop(
    setActionError,
    mountRound,
  );

  const { loadedProfile, setLoadedProfile, loadError, recordChange } = useProfileLoad(api, user, onUserUpdate);

  // Every new user value resets the field, unsaved text included.
  const [draftUser, setDraftUser] = useState(user);
  if (draftUser !== user) {
    setDraftUser(user);
    setNameDraft(nameDraftFor(user));
  }

  const sendChange = async (patch: ProfilePatch): Promise<User> => {
    const reply = changedUser(await api.updateAccountProfile(patch));
    recordChange(reply);
    onUserUpdate(reply);
    return reply;
  };

  const saveDisplayName = async () => {
    const value = displayNameToSend(nameDraft, user.display_name);
    if (value === undefined) return;
    const mount = mountRound();
    setSaving(true);
    setActionError(null);
    try {
      const reply = await sendChange({ display_name: value });
      if (!mount.isLate()) setNameDraft(nameDraftFor(reply));
    } catch (failure) {
      if (!mount.isLate()) setActionError(failureText(failure, NAME_SAVE_FAILED_TEXT));
    } finally {
      if (!mount.isLate()) setSaving(false);
    }
  };

  const confirmCrop = async (dataUrl: string) => {
    const request = takeCrop();
    if (!request) return;
    if (request.target === "banner") {
      setBannerDraft(dataUrl);
      setBannerUrlDraft("");
      return;
    }
    const mount = mountRound();
    setSaving(true);
    setActionError(null);
    try {
      await sendChange({ avatar_url: dataUrl });
    } catch (failure) {
      if (!mount.isLate()) setActionError(failureText(failure, AVATAR_SAVE_FAILED_TEXT));
    } finally {
      if (!mount.isLate()) setSaving(false);
    }
  };

  const shownBio = shownField(loadedProfile, user, "bio");
  const shownBanner = shownField(loadedProfile, user, "banner_url");
  const hue = loginHue(user.login);
  // A picture is painted only once its dimensions are known to be sane; until then, and for one over
  // the cap, the default banner.
  const bannerVerdict = usePictureVerdict(shownBanner !== null && isBannerPicture(shownBanner) ? shownBanner : null);
  const paintedBanner = bannerVerdict === null || bannerVerdict === "fits" ? shownBanner : null;
  const heroBackground = useMemo(() => bannerStyle(paintedBanner, hue), [paintedBanner, hue]);
  const achievements = achievementsOf(loadedProfile);

  const openProfileEdit = () => {
    setBioDraft(shownBio ?? "");
    setBannerDraft(shownBanner);
    setBannerUrlDraft(shownBanner !== null && isBannerLink(shownBanner) ? shownBanner : "");
    setActionError(null);
    setEditOpen(true);
  };

  const onBannerDraftChange = (value: string | null) => {
    setBannerDraft(value);
    setBannerUrlDraft("");
  };

  const saveProfileEdit = async () => {
    const decision = decideEditSave(
      { bio: bioDraft, banner: bannerDraft, bannerUrl: bannerUrlDraft },
      { bio: shownBio, banner: shownBanner },
    );
    if (decision.kind === "refuse") {
      setActionError(decision.error);
      return;
    }
    if (decision.kind === "unchanged") {
      setEditOpen(false);
      return;
    }
    const mount = mountRound();
    setSaving(true);
    setActionError(null);
    try {
      const reply = await sendChange({ bio: decision.bio, banner_url: decision.banner });
      if (mount.isLate()) return;
      setLoadedProfile((profile) => (profile ? withChangedFields(profile, reply) : profile));
      setEditOpen(false);
    } catch (failure) {
      if (!mount.isLate()) setActionError(failureText(failure, EDIT_SAVE_FAILED_TEXT));
    } finally {
      if (!mount.isLate()) setSaving(false);
    }
  };

  return {
    user,
    loadedProfile,
    loadError,
    actionError,
    saving,
    nameDraft,
    setNameDraft,
    shownBio,
    shownBanner,
    heroBackground,
    unlockedCount: achievements.filter(isUnlocked).length,
    achievementCount: achievements.length,
    saveDisplayName,
    handleAvatarFile,
    handleBannerFile,
    cropRequest,
    confirmCrop,
    cancelCrop,
    editOpen,
    bioDraft,
    bannerDraft,
    bannerUrlDraft,
    openProfileEdit,
    onBioChange: setBioDraft,
    onBannerDraftChange,
    onBannerUrlDraftChange: setBannerUrlDraft,
    closeProfileEdit: () => setEditOpen(false),
    saveProfileEdit,
  };
}
