// Test helpers of the shared view pieces.
export {
  drawings,
  failToDecode,
  holdDrawings,
  holdImageDecodes,
  installDrawingStandIn,
  forgetPictures,
  liveObjectUrls,
  objectUrlBytes,
  pictureDataUrl,
  pngHeader,
  servePictures,
  wholePng,
} from "./pictures";
export { flush, holdUntilKnown, shownBytes } from "./pictureHolds";
