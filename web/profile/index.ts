export { prefetchProfileParts, useHubProfile } from "./useHubProfile";
export type { HubProfile } from "./useHubProfile";
export { useProfileState } from "./useProfileState";
export type { CropRequest, CropTarget, ProfileState, ProfileStateProps } from "./useProfileState";
export { ProfilePage } from "./ProfilePage";
export { ProfileEditModal } from "./ProfileEditModal";
export type { ProfileEditModalProps } from "./ProfileEditModal";
export { BANNER_PRESETS, BANNER_PRESET_GRADIENTS, bannerStyle, defaultBannerBackground } from "./banner";
export type { BannerPreset } from "./banner";
export {
  AVATAR_ASPECT,
  BANNER_ASPECT,
  cropAvatar,
  cropBanner,
  readImageAsDataUrl,
  validateImageFile,
} from "./imagePipeline";
export type { CropArea } from "./imagePipeline";
