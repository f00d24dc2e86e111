// Test helpers of the shared view pieces.
export { forgetPictures, pictureDataUrl, pngHeader, serveOffscreenImages, servePictures } from "./pictures";
