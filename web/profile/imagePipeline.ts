// Turns a picked picture file into a small JPEG data URL: check, read, cut, scale down, compress.
// Every failure is an Error whose message is shown to the user as it is.
import { dataUrlBytes, hasDrawnPixels, readPicture } from "../pictures";
import type { PictureSize } from "../pictures";

export const MAX_IMAGE_FILE_SIZE = 8 * 1024 * 1024;
export const AVATAR_ASPECT = 1;
export const BANNER_ASPECT = 3;
export const AVATAR_MAX_SIDE = 256;
export const BANNER_MAX_SIDE = 960;
export const AVATAR_BUDGET = 400 * 1024;
export const BANNER_BUDGET = 380 * 1024;
export const MAX_IMAGE_DATA_URL_LENGTH = 600000;
/**
 * The most pixels a picked picture may have: 36 megapixels, about 144 MB decoded, enough for the photos of
 * most cameras. A larger one is refused before it is decoded, which would stop the window for seconds and
 * take gigabytes (a blank 20000 x 20000 PNG is some 50 KB).
 */
export const MAX_PICKED_PICTURE_PIXELS = 36_000_000;

export const NOT_AN_IMAGE_TEXT = "Выберите изображение";
export const FILE_TOO_LARGE_TEXT = "Файл слишком большой (макс. 8 МБ)";
export const FILE_UNREADABLE_TEXT = "Не удалось прочитать файл";
export const IMAGE_UNDECODABLE_TEXT = "Не удалось обработать изображение";
export const CANVAS_UNAVAILABLE_TEXT = "Canvas unavailable";
export const TOO_LARGE_AFTER_COMPRESSION_TEXT = "Изображение слишком большое после сжатия";
export const PICTURE_TOO_LARGE_TEXT = "Изображение слишком большое (макс. 36 мегапикселей)";

/** The rectangle to cut out, in pixels of the picture's natural size. */
export interface CropArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the pipeline reads of a picked file before it reads the file itself. */
export interface PickedFileInfo {
  type: string;
  size: number;
}

/** The type is checked first, so a huge non-picture is told it is not a picture. */
export function validateImageFile(file: PickedFileInfo): void {
  if (!file.type.startsWith("image/")) throw new Error(NOT_AN_IMAGE_TEXT);
  if (file.size > MAX_IMAGE_FILE_SIZE) throw new Error(FILE_TOO_LARGE_TEXT);
}

/**
 * The picked file as a data URL, once it is known to hold a whole picture of at most
 * `MAX_PICKED_PICTURE_PIXELS`: the crop dialog decodes what it is given at once.
 */
export async function readImageAsDataUrl(file: File): Promise<string> {
  validateImageFile(file);
  const url = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error(FILE_UNREADABLE_TEXT));
    reader.onload = () => {
      const result = reader.result;
      if (typeof result !== "string" || result === "") reject(new Error(FILE_UNREADABLE_TEXT));
      else resolve(result);
    };
    reader.readAsDataURL(file);
  });
  await checkPickedPicture(url);
  return url;
}

/**
 * Refuses a picture that would draw nothing or cost too much before anything decodes it: a file cut off
 * part-way loads in the engine with its full size yet draws nothing, or only its top, and a huge picture
 * decodes whole whatever size it is shown at.
 */
async function checkPickedPicture(url: string): Promise<void> {
  const bytes = dataUrlBytes(url);
  const facts = bytes && readPicture(bytes);
  if (facts && !facts.whole) throw new Error(IMAGE_UNDECODABLE_TEXT);
  const size = facts?.size ?? (await engineSize(url));
  if (size.width * size.height > MAX_PICKED_PICTURE_PIXELS) throw new Error(PICTURE_TOO_LARGE_TEXT);
}

/**
 * The size of a picture in a format not read here (AVIF, BMP, SVG, ...), as the engine reads it from the
 * header of a picture it loads but never draws, so never decodes.
 */
function engineSize(url: string): Promise<PictureSize> {
  return new Promise((resolve, reject) => {
    const probe = new Image();
    probe.onload = () => resolve({ width: probe.naturalWidth, height: probe.naturalHeight });
    probe.onerror = () => reject(new Error(IMAGE_UNDECODABLE_TEXT));
    probe.src = url;
  });
}

/**
 * Decodes the picture. The load event alone is not enough: the engine's own decoding must succeed too.
 */
export async function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  await new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error(IMAGE_UNDECODABLE_TEXT));
    image.src = url;
  });
  if (typeof image.decode === "function") {
    await image.decode().catch(() => {
      throw new Error(IMAGE_UNDECODABLE_TEXT);
    });
  }
  return image;
}

/** The longest data URL a budget admits: base64 grows by about 4/3, plus room for the header. */
export function dataUrlLimit(budget: number): number {
  // Integer arithmetic: budget * 1.37 in floating point can land a hair above a whole number.
  return Math.min(MAX_IMAGE_DATA_URL_LENGTH, Math.ceil((budget * 137) / 100) + 32);
}

const FIRST_QUALITY = 0.82;
const QUALITY_STEP = 0.08;
const LOWEST_QUALITY_TO_STEP_FROM = 0.35;

/** Encodes at falling quality until the data URL fits: 0.82, 0.74, ... 0.34, at most seven tries. */
export function compressCanvas(canvas: HTMLCanvasElement, budget: number): string {
  const limit = dataUrlLimit(budget);
  let quality = FIRST_QUALITY;
  let url = canvas.toDataURL("image/jpeg", quality);
  while (url.length > limit && quality > LOWEST_QUALITY_TO_STEP_FROM) {
    // Kept to whole hundredths so the encoder sees 0.34, not 0.33999999999999997.
    quality = Math.round((quality - QUALITY_STEP) * 100) / 100;
    url = canvas.toDataURL("image/jpeg", quality);
  }
  if (url.length > limit) throw new Error(TOO_LARGE_AFTER_COMPRESSION_TEXT);
  return url;
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(CANVAS_UNAVAILABLE_TEXT);
  return { canvas, context };
}

export async function cropAndScale(src: string, area: CropArea, maxSide: number, budget: number): Promise<string> {
  const image = await loadImage(src);
  const width = Math.max(1, Math.round(area.width));
  const height = Math.max(1, Math.round(area.height));
  // Pictures are only ever made smaller.
  const scale = Math.min(1, maxSide / Math.max(width, height));
  const targetWidth = Math.max(1, Math.round(width * scale));
  const targetHeight = Math.max(1, Math.round(height * scale));
  // The area goes straight into the final size: a full-size cut of a huge picture would need a canvas
  // larger than the engine gives pixels to, and would come out blank.
  const scaled = canvasOf(targetWidth, targetHeight);
  scaled.context.drawImage(image, area.x, area.y, area.width, area.height, 0, 0, targetWidth, targetHeight);
  if (!hasDrawnPixels(scaled.context, targetWidth, targetHeight)) throw new Error(IMAGE_UNDECODABLE_TEXT);
  return compressCanvas(scaled.canvas, budget);
}

export function cropAvatar(src: string, area: CropArea): Promise<string> {
  return cropAndScale(src, area, AVATAR_MAX_SIDE, AVATAR_BUDGET);
}

export function cropBanner(src: string, area: CropArea): Promise<string> {
  return cropAndScale(src, area, BANNER_MAX_SIDE, BANNER_BUDGET);
}
