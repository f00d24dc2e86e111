// Pieces every feature's views share: the avatar, the icons, the check of outside pictures, and the press and pop-up helpers, and the input-method check.
export { UserAvatar } from "./UserAvatar";
export type { UserAvatarProps } from "./UserAvatar";
export { loginHue } from "./loginHue";
export { BellIcon, CaretIcon, ChatIcon, DotsIcon, ExitIcon, HomeIcon, StatusCheckIcon } from "./icons";
export { useDismiss } from "./useDismiss";
export { stopMouseDown } from "./stopMouseDown";
export { usePopover } from "./usePopover";
export type { Popover } from "./usePopover";
export { HubDialog } from "./HubDialog";
export type { HubDialogProps } from "./HubDialog";
export { isImeComposing } from "./imeComposition";
export { usePictureCopy } from "./usePictureCopy";
export type { ShownPicture } from "./usePictureCopy";
export type { PictureBox } from "./pictureCopy";
export { hasDrawnPixels } from "./pictureDecode";
export { readPicture, dataUrlBytes } from "./pictureFormat";
export type { PictureFacts, PictureSize } from "./pictureFormat";
