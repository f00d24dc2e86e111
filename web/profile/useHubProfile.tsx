// The profile as the home hub mounts it: the state, the "profile" page and the two dialogs drawn from it.
import type { ReactNode } from "react";
import type { AccountProfile } from "../api";
import { ImageCropModal } from "./ImageCropModal";
import { AVATAR_ASPECT, BANNER_ASPECT, cropAvatar, cropBanner } from "./imagePipeline";
import { ProfileEditModal } from "./ProfileEditModal";
import { ProfilePage } from "./ProfilePage";
import { useProfileState } from "./useProfileState";
import type { CropRequest, ProfileState, ProfileStateProps } from "./useProfileState";

export interface HubProfile {
  /** The profile of the last successful load, patched by the edit save; null before the first load. */
  loadedProfile: AccountProfile | null;
  /** The content of the "profile" page. */
  page: ReactNode;
  /** The profile edit dialog, rendered after the main column. */
  editDialog: ReactNode;
  /** The image crop dialog, rendered after the edit dialog so it lies above it. */
  cropDialog: ReactNode;
}

const CROP_SETTINGS = {
  avatar: { title: "Обрезка аватара", aspect: AVATAR_ASPECT, cropShape: "round", wide: false, crop: cropAvatar },
  banner: { title: "Обрезка баннера", aspect: BANNER_ASPECT, cropShape: "rect", wide: true, crop: cropBanner },
} as const;

function cropDialogFor(request: CropRequest | null, profile: ProfileState) {
  const settings = CROP_SETTINGS[request?.target ?? "avatar"];
  return (
    <ImageCropModal
      open={request !== null}
      title={settings.title}
      imageSrc={request?.imageSrc ?? ""}
      aspect={settings.aspect}
      cropShape={settings.cropShape}
      wide={settings.wide}
      cropToDataUrl={settings.crop}
      onConfirm={profile.confirmCrop}
      onCancel={profile.cancelCrop}
    />
  );
}

export function useHubProfile(props: ProfileStateProps): HubProfile {
  const profile = useProfileState(props);
  return {
    loadedProfile: profile.loadedProfile,
    page: <ProfilePage profile={profile} />,
    editDialog: (
      <ProfileEditModal
        open={profile.editOpen}
        saving={profile.saving}
        error={profile.actionError}
        bioDraft={profile.bioDraft}
        bannerDraft={profile.bannerDraft}
        bannerUrlDraft={profile.bannerUrlDraft}
        onBioChange={profile.onBioChange}
        onBannerDraftChange={profile.onBannerDraftChange}
        onBannerUrlDraftChange={profile.onBannerUrlDraftChange}
        onBannerFile={(file) => void profile.handleBannerFile(file)}
        onClose={profile.closeProfileEdit}
        onSave={() => void profile.saveProfileEdit()}
      />
    ),
    cropDialog: cropDialogFor(profile.cropRequest, profile),
  };
}
