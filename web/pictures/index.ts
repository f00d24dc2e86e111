// Pictures that others chose: the copy a display shows (made by the host in the window, by the page in a
// browser), the store that shares and keeps copies, and the readers of picture files' own fields.
export { usePictureCopy } from "./usePictureCopy";
export type { ShownPicture } from "./usePictureCopy";
export { pictureCopyNow } from "./copyStore";
export type { PictureBox, PictureCopy } from "./copyStore";
export { hasDrawnPixels } from "./engineDecode";
export { readPicture, dataUrlBytes } from "./format";
export type { PictureFacts, PictureSize } from "./format";
