// Test helpers of the shared view pieces.
export {
  forgetPictures,
  liveObjectUrls,
  objectUrlBytes,
  pictureDataUrl,
  pngHeader,
  servePictures,
  wholePng,
} from "./pictures";
