import { useCallback, useEffect, useRef, useState } from "react";
import { nonEmptyFailureText } from "../api";
import type { LateAnswerGuard } from "../hooks";
import { readImageAsDataUrl } from "./imagePipeline";
import { AVATAR_READ_FAILED_TEXT, BANNER_READ_FAILED_TEXT } from "./profileRules";

export type CropTarget = "avatar" | "banner";

/** A picture waiting in the crop dialog. Each request is its own object, so a stale one is recognised. */
export interface CropRequest {
  target: CropTarget;
  imageSrc: string;
}

/** The part of a file input the avatar handler touches. */
export interface PickedFiles {
  files: FileList | readonly File[] | null;
  value: string;
}

export interface PictureCrop {
  cropRequest: CropRequest | null;
  handleAvatarFile: (input: PickedFiles) => Promise<void>;
  handleBannerFile: (file: File) => Promise<void>;
  /**
   * Ends the request this render shows and returns it, or nothing when the user has cancelled it or
   * picked another picture meanwhile: a result for that is not what they want saved.
   */
  takeCrop: () => CropRequest | null;
  cancelCrop: () => void;
}

/**
 * A picked avatar or banner, read and waiting in the crop dialog; a failed read goes to `showError`. A read
 * that ends after the view's mount round (`mountRound`) is over changes nothing.
 */
export function usePictureCrop(
  showError: (text: string | null) => void,
  mountRound: () => LateAnswerGuard,
): PictureCrop {
  const [cropRequest, setCropRequestState] = useState<CropRequest | null>(null);
  // The request on screen, read when a crop result arrives after the user may have closed the dialog.
  const currentCrop = useRef<CropRequest | null>(null);
  const setCropRequest = useCallback((request: CropRequest | null) => {
    currentCrop.current = request;
    setCropRequestState(request);
  }, []);
  useEffect(
    () => () => {
      currentCrop.current = null;
    },
    [],
  );

  const readPicture = async (file: File, target: CropTarget, fallback: string) => {
    const mount = mountRound();
    showError(null);
    try {
      const imageSrc = await readImageAsDataUrl(file);
      if (!mount.isLate()) setCropRequest({ target, imageSrc });
    } catch (failure) {
      if (!mount.isLate()) showError(nonEmptyFailureText(failure, fallback));
    }
  };

  const handleAvatarFile = async (input: PickedFiles) => {
    const file = input.files?.[0];
    // Emptied at once, so picking the same file again is a change again.
    input.value = "";
    if (!file) return;
    await readPicture(file, "avatar", AVATAR_READ_FAILED_TEXT);
  };

  const handleBannerFile = (file: File) => readPicture(file, "banner", BANNER_READ_FAILED_TEXT);

  const takeCrop = () => {
    const request = cropRequest;
    if (!request || currentCrop.current !== request) return null;
    setCropRequest(null);
    return request;
  };

  const cancelCrop = () => setCropRequest(null);

  return { cropRequest, handleAvatarFile, handleBannerFile, takeCrop, cancelCrop };
}
