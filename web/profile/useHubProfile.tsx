// The profile as the home hub mounts it: the state, the "profile" page and the two dialogs drawn from it.
import { lazy, Suspense } from "react";
import type { ReactNode } from "react";
import type { AccountProfile } from "../api";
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

// The crop widget is a chunk of its own: the hub opens on the profile page, but the widget is needed
// only once a picture is picked (and is asked for while idle before that, see prefetchProfileParts).
const loadCropDialog = () => import("./ImageCropModal");
const LazyImageCropModal = lazy(() => loadCropDialog().then((m) => ({ default: m.ImageCropModal })));

/** Asks for the crop widget's chunk ahead of the first picked picture. */
export function prefetchProfileParts(): Promise<unknown> {
  return loadCropDialog();
}

const CROP_SETTINGS = {
  avatar: { title: "Обрезка аватара", aspect: AVATAR_ASPECT, cropShape: "round", wide: false, crop: cropAvatar },
  banner: { title: "Обрезка баннера", aspect: BANNER_ASPECT, cropShape: "rect", wide: true, crop: cropBanner },
} as const;

/** The crop dialog of the picture being picked, drawn from its own chunk; nothing while none is. */
export function CropDialog({
  request,
  profile,
}: {
  request: CropRequest | null;
  profile: Pick<ProfileState, "confirmCrop" | "cancelCrop">;
}) {
  // Closed, the dialog draws nothing, so its chunk is not asked for until the first picture.
  if (request === null) return null;
  const settings = CROP_SETTINGS[request.target];
  return (
    <Suspense fallback={null}>
      <LazyImageCropModal
        open
        title={settings.title}
        imageSrc={request.imageSrc}
        aspect={settings.aspect}
        cropShape={settings.cropShape}
        wide={settings.wide}
        cropToDataUrl={settings.crop}
        onConfirm={profile.confirmCrop}
        onCancel={profile.cancelCrop}
      />
    </Suspense>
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
    cropDialog: <CropDialog request={profile.cropRequest} profile={profile} />,
  };
}
