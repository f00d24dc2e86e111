// The caps on a picture from someone else, the same on the page's own path and in the desktop host.

/**
 * The most pixels a picture from the backend or from a link may have to be shown: 4096 x 4096, about
 * 64 MB decoded. Well above any avatar, icon or banner a person makes on purpose.
 */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
/** The most bytes read of such a picture: a large photo fits, an endless answer is cut off here. */
export const MAX_PICTURE_BYTES = 8 * 1024 * 1024;
/**
 * The most frames x pixels an animated picture may have and still move: 8 MiB of frames decoded, such as
 * 128 x 128 for 128 frames or 64 x 64 for 512. A larger one is shown as its first frame.
 */
export const ANIMATION_BUDGET = 2 * 1024 * 1024;

/** Whether a base64 data URL's text alone says its bytes are over the cap, before anything decodes it. */
export function dataUrlOverCap(url: string): boolean {
  const comma = url.indexOf(",");
  return ((url.length - comma - 1) / 4) * 3 > MAX_PICTURE_BYTES + 2;
}

/** A data URL the picture paths read: base64, as a picture always is; text is in practice an SVG. */
export const isBase64DataUrl = (url: string) => /^data:[^,]*;base64,/i.test(url);
