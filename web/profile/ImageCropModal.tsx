import { useState } from "react";
import Cropper from "react-easy-crop";
import type { Area, Point } from "react-easy-crop";
import { nonEmptyFailureText } from "../api";
import { useMountRound } from "../hooks";
import { HubDialog } from "../ui";
import { IMAGE_UNDECODABLE_TEXT } from "./imagePipeline";
import type { CropArea } from "./imagePipeline";

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 3;

export interface ImageCropModalProps {
  open: boolean;
  title: string;
  imageSrc: string;
  aspect: number;
  cropShape?: "round" | "rect";
  wide?: boolean;
  cropToDataUrl: (imageSrc: string, area: CropArea) => Promise<string>;
  onConfirm: (dataUrl: string) => void | Promise<void>;
  onCancel: () => void;
}

/**
 * Frames a picked picture and turns the framed part into a data URL. Each opening, and each new picture,
 * mounts the content afresh, so position, zoom, area and error never carry over.
 */
export function ImageCropModal(props: ImageCropModalProps) {
  if (!props.open) return null;
  return <CropDialogContent key={props.imageSrc} {...props} />;
}

function CropDialogContent({
  title,
  imageSrc,
  aspect,
  cropShape = "rect",
  wide = false,
  cropToDataUrl,
  onConfirm,
  onCancel,
}: ImageCropModalProps) {
  const [position, setPosition] = useState<Point>({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(MIN_ZOOM);
  const [area, setArea] = useState<CropArea | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The owner may close the dialog while the crop is still being made.
  const mountRound = useMountRound();

  const apply = async () => {
    if (!area || busy) return;
    const mount = mountRound();
    setBusy(true);
    setError(null);
    try {
      const dataUrl = await cropToDataUrl(imageSrc, area);
      await onConfirm(dataUrl);
      // Success leaves the dialog busy: the owner closes it.
    } catch (failure) {
      if (mount.isLate()) return;
      setError(nonEmptyFailureText(failure, IMAGE_UNDECODABLE_TEXT));
      setBusy(false);
    }
  };

  return (
    <HubDialog
      open
      title={title}
      titleId="image-crop-title"
      onClose={onCancel}
      busy={busy}
      error={error}
      wide={wide}
      bodyClassName="hub-crop-body"
      primaryLabel="Применить"
      busyLabel="Обработка…"
      primaryDisabled={area === null}
      onPrimary={() => void apply()}
    >
      <div className={cropShape === "round" ? "hub-crop-area hub-crop-area--round" : "hub-crop-area"}>
        <Cropper
          image={imageSrc}
          crop={position}
          zoom={zoom}
          minZoom={MIN_ZOOM}
          maxZoom={MAX_ZOOM}
          aspect={aspect}
          cropShape={cropShape}
          showGrid={false}
          onCropChange={setPosition}
          onZoomChange={setZoom}
          onCropComplete={(_percentages: Area, pixels: Area) => setArea(pixels)}
        />
      </div>
      <label className="hub-crop-zoom-label" htmlFor="hub-crop-zoom">
        Масштаб
      </label>
      <input
        id="hub-crop-zoom"
        className="hub-crop-zoom"
        type="range"
        min={MIN_ZOOM}
        max={MAX_ZOOM}
        step={0.01}
        value={zoom}
        disabled={busy}
        onChange={(event) => setZoom(Number(event.target.value))}
      />
      <p className="hub-modal-hint hub-crop-hint">Перетащите и масштабируйте изображение</p>
    </HubDialog>
  );
}
