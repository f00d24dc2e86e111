// Drawing a checked picture from someone else into the copy a display shows. The engine keeps a picture it
// shows decoded at its full size, four bytes a pixel, whatever size it is shown at, and an animated one
// frame after frame; a copy drawn at the size it is shown at costs only that. The full-size decode lives
// only while the copy is drawn, and only one is drawn at a time across the page, so thirty large icons cost
// thirty small copies and one full decode at most.
import type { PictureSize } from "./format";

/** Whether anything was drawn: a canvas starts fully transparent, and an engine that cannot draw leaves it so. */
export function hasDrawnPixels(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  const pixels = context.getImageData(0, 0, width, height).data;
  for (let alpha = 3; alpha < pixels.length; alpha += 4) if (pixels[alpha] !== 0) return true;
  return false;
}

/**
 * The picture's first frame drawn at `size`, as a PNG; rejects when the engine cannot decode it. A file whose
 * header is sound and whose body is not decodes to nothing at all without an error, so a copy with no pixel
 * drawn counts as a failure too.
 */
export async function drawnCopy(picture: Blob, size: PictureSize): Promise<Blob> {
  // Decoded and scaled in one step, so the full-size pixels never outlive this call.
  const bitmap = await createImageBitmap(picture, {
    resizeWidth: size.width,
    resizeHeight: size.height,
    resizeQuality: "high",
  });
  const canvas = document.createElement("canvas");
  try {
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("no canvas to draw the picture on");
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    if (!hasDrawnPixels(context, size.width, size.height)) throw new Error("the picture does not decode");
    const copy = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (copy === null) throw new Error("the copy could not be encoded");
    return copy;
  } finally {
    bitmap.close();
    // The canvas's pixels go now rather than at the next collection.
    canvas.width = 0;
    canvas.height = 0;
  }
}

/**
 * The copy at `src` decoded by the engine, ready to be painted: a display that shows it only after this
 * never paints an empty frame in between. The image is kept by whoever keeps the copy, so the engine keeps
 * its pixels too; rejects when the engine cannot decode it.
 */
export async function decodedImage(src: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = src;
  await image.decode();
  return image;
}
