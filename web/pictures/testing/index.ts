// Test helpers for pictures: served pictures, held decodes and drawings, and what the copies hold.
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
