// The hub's profile: its load, the drafts the page and the two dialogs share, and the three kinds of change.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties } from "react";
import { useMountRound } from "../api";
import type { AccountProfile, ApiClient, ProfilePatch, User } from "../api";
import { mergeProfile, sameUser } from "../session";
import { useLatest } from "../hooks";
import { loginHue, usePictureVerdict } from "../ui";
import { bannerStyle, isBannerLink, isBannerPicture } from "./banner";
import { readImageAsDataUrl } from "./imagePipeline";
import {
  AVATAR_READ_FAILED_TEXT,
  AVATAR_SAVE_FAILED_TEXT,
  BANNER_READ_FAILED_TEXT,
  EDIT_SAVE_FAILED_TEXT,
  LOAD_FAILED_TEXT,
  NAME_SAVE_FAILED_TEXT,
  achievementsOf,
  changedUser,
  decideEditSave,
  displayNameToSend,
  failureText,
  isRecord,
  isUnlocked,
  nameDraftFor,
  shownField,
} from "./profileRules";

export type CropTarget = "avatar" | "banner";

/** A picture waiting in the crop dialog. Each request is its own object, so a stale one is recognised. */
export interface CropRequest {
  target: CropTarget;
  imageSrc: string;
}

/** The part of a file input the avatar handler touches. */
export interface PickedFiles {
  files: FileList | readonly File[] | null;
  value: string;
}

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

/** The profile fields a change answers; a load that started before the change must not undo them. */
function withChangedFields(profile: AccountProfile, user: User): AccountProfile {
  return {
    ...profile,
    display_name: user.display_name,
    avatar_url: user.avatar_url,
    banner_url: user.banner_url,
    bio: user.bio,
  };
}

export function useProfileState({ user, api, onUserUpdate }: ProfileStateProps): ProfileState {
  const [loadedProfile, setLoadedProfile] = useState<AccountProfile | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [nameDraft, setNameDraft] = useState(() => nameDraftFor(user));
  const [editOpen, setEditOpen] = useState(false);
  const [bioDraft, setBioDraft] = useState("");
  const [bannerDraft, setBannerDraft] = useState<string | null>(null);
  const [bannerUrlDraft, setBannerUrlDraft] = useState("");
  const [cropRequest, setCropRequestState] = useState<CropRequest | null>(null);
  // A save or a picture read can end after the hub is left. Its reply still reaches the session
  // (onUserUpdate), only this view's state is gone.
  const mountRound = useMountRound();

  // Counts successful changes, so a load that started before one knows its reply is older than it.
  const changes = useRef({ count: 0, last: null as User | null });
  // The request on screen, read when a crop result arrives after the user may have closed the dialog.
  const currentCrop = useRef<CropRequest | null>(null);
  const setCropRequest = useCallback((request: CropRequest | null) => {
    currentCrop.current = request;
    setCropRequestState(request);
  }, []);
  useEffect(
    () => () => {
      currentCrop.current = null;
    },
    [],
  );

  const latestUser = useLatest(user);
  const userId = user.id;
  useEffect(() => {
    let cancelled = false;
    const startUser = latestUser.current;
    const changesAtStart = changes.current.count;
    api.getAccountProfile().then(
      (reply) => {
        if (cancelled) return;
        // Merging anything but a profile record would wipe the user's fields.
        if (!isRecord(reply) || typeof reply.login !== "string") {
          setLoadError(LOAD_FAILED_TEXT);
          return;
        }
        const changedSince = changes.current.count !== changesAtStart ? changes.current.last : null;
        setLoadedProfile(changedSince ? withChangedFields(reply, changedSince) : reply);
        setLoadError(null);
        if (changedSince) return;
        const merged = mergeProfile(startUser, reply);
        if (!sameUser(startUser, merged)) onUserUpdate(merged);
      },
      (failure: unknown) => {
        if (!cancelled) setLoadError(failureText(failure, LOAD_FAILED_TEXT));
      },
    );
    return () => {
      cancelled = true;
    };
    // Only a new client, handler or user reloads; the other user changes come back as props.
  }, [api, onUserUpdate, userId, latestUser]);

  // Every new user value resets the field, unsaved text included.
  const [draftUser, setDraftUser] = useState(user);
  if (draftUser !== user) {
    setDraftUser(user);
    setNameDraft(nameDraftFor(user));
  }

  const sendChange = async (patch: ProfilePatch): Promise<User> => {
    const reply = changedUser(await api.updateAccountProfile(patch));
    changes.current = { count: changes.current.count + 1, last: reply };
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

  const readPicture = async (file: File, target: CropTarget, fallback: string) => {
    const mount = mountRound();
    setActionError(null);
    try {
      const imageSrc = await readImageAsDataUrl(file);
      if (!mount.isLate()) setCropRequest({ target, imageSrc });
    } catch (failure) {
      if (!mount.isLate()) setActionError(failureText(failure, fallback));
    }
  };

  const handleAvatarFile = async (input: PickedFiles) => {
    const file = input.files?.[0];
    // Emptied at once, so picking the same file again is a change again.
    input.value = "";
    if (!file) return;
    await readPicture(file, "avatar", AVATAR_READ_FAILED_TEXT);
  };

  const handleBannerFile = (file: File) => readPicture(file, "banner", BANNER_READ_FAILED_TEXT);

  const confirmCrop = async (dataUrl: string) => {
    const request = cropRequest;
    // A result that arrives after the user cancelled, or picked another picture, is not what they want saved.
    if (!request || currentCrop.current !== request) return;
    setCropRequest(null);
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
  const cancelCrop = () => setCropRequest(null);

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
