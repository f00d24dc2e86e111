// Pieces every feature's views share: the avatar, the icons, and the press and pop-up helpers, and the input-method check.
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
