import type { ChangeEvent } from "react";
import { HubDialog } from "../ui";
import { BANNER_PRESETS, presetValue } from "./banner";
import { BIO_MAX_LENGTH } from "./profileRules";

export interface ProfileEditModalProps {
  open: boolean;
  saving: boolean;
  error: string | null;
  bioDraft: string;
  bannerDraft: string | null;
  bannerUrlDraft: string;
  onBioChange: (text: string) => void;
  onBannerDraftChange: (value: string | null) => void;
  onBannerUrlDraftChange: (text: string) => void;
  onBannerFile: (file: File) => void;
  onClose: () => void;
  onSave: () => void;
}

interface BannerChoice {
  value: string | null;
  label: string;
  swatch: string;
}

const BANNER_CHOICES: readonly BannerChoice[] = [
  { value: null, label: "По умолчанию", swatch: "default" },
  ...BANNER_PRESETS.map((preset) => ({ value: presetValue(preset.id), label: preset.label, swatch: preset.id })),
];

/** The bio and banner editor: a pure view of its owner's drafts. */
export function ProfileEditModal({
  open,
  saving,
  error,
  bioDraft,
  bannerDraft,
  bannerUrlDraft,
  onBioChange,
  onBannerDraftChange,
  onBannerUrlDraftChange,
  onBannerFile,
  onClose,
  onSave,
}: ProfileEditModalProps) {
  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.currentTarget.files?.[0];
    // Emptied, so choosing the same file again is a change again.
    event.currentTarget.value = "";
    if (file) onBannerFile(file);
  };

  return (
    <HubDialog
      open={open}
      title="Редактировать профиль"
      titleId="hub-profile-edit-title"
      onClose={onClose}
      busy={saving}
      error={error}
      primaryLabel="Сохранить"
      busyLabel="Сохранение…"
      onPrimary={onSave}
    >
      <label className="hub-modal-label" htmlFor="hub-bio-input">
        О себе
      </label>
      <textarea
        id="hub-bio-input"
        className="hub-modal-textarea"
        rows={4}
        value={bioDraft}
        maxLength={BIO_MAX_LENGTH}
        placeholder="Расскажите о себе"
        disabled={saving}
        onChange={(event) => onBioChange(event.target.value)}
      />
      <p className="hub-modal-hint">{`${bioDraft.length}/${BIO_MAX_LENGTH}`}</p>
      <p className="hub-modal-label">Баннер профиля</p>
      <div className="hub-banner-presets" role="listbox" aria-label="Готовые фоны">
        {BANNER_CHOICES.map((choice) => (
          <button
            key={choice.swatch}
            type="button"
            className={
              choice.value === bannerDraft ? "hub-banner-preset hub-banner-preset--active" : "hub-banner-preset"
            }
            disabled={saving}
            onClick={() => onBannerDraftChange(choice.value)}
          >
            <span
              className={`hub-banner-preset-swatch hub-banner-preset-swatch--${choice.swatch}`}
              aria-hidden="true"
            />
            {choice.label}
          </button>
        ))}
      </div>
      <label className="hub-modal-label hub-modal-label--file">
        <input type="file" className="hub-hero-avatar-input" accept="image/*" disabled={saving} onChange={onFile} />
        Загрузить изображение
      </label>
      <label className="hub-modal-label" htmlFor="hub-banner-url">
        Или ссылка на изображение
      </label>
      <input
        id="hub-banner-url"
        className="hub-modal-input"
        type="url"
        value={bannerUrlDraft}
        placeholder="https://..."
        disabled={saving}
        onChange={(event) => onBannerUrlDraftChange(event.target.value)}
      />
    </HubDialog>
  );
}
