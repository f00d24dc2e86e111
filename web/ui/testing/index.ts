// Test helpers of the shared view pieces.
export {
  drawings,
  failToDecode,
  holdDrawings,
  installDrawingStandIn,
  forgetPictures,
  liveObjectUrls,
  objectUrlBytes,
  pictureDataUrl,
  pngHeader,
  servePictures,
  wholePng,
} from "./pictures";
