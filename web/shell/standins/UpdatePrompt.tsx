export interface UpdatePromptProps {
  version: string;
  notes: string | null;
  installing: boolean;
  error: string | null;
  onInstall: () => void;
  onDismiss: () => void;
}

/** Stand-in for the update flow's install prompt. */
export function UpdatePrompt({ version, notes, installing, error, onInstall, onDismiss }: UpdatePromptProps) {
  return (
    <div
      className="update-prompt-overlay"
      style={{ position: "fixed", inset: 0, zIndex: 10050, display: "flex", alignItems: "center", justifyContent: "center", background: "#0009" }}
      onClick={onDismiss}
    >
      <div
        className="tarvo-panel p-6"
        role="dialog"
        aria-modal="true"
        aria-label="Обновление готово"
        onClick={(event) => event.stopPropagation()}
        onMouseDown={(event) => event.stopPropagation()}
      >
        <h2 className="font-semibold">Обновление готово</h2>
        <p className="text-sm">
          Версия <b>{version}</b> загружена и готова к установке. Перезапустить приложение сейчас?
        </p>
        {notes && <p className="text-sm text-slate-400">{notes}</p>}
        {error && (
          <p role="alert" className="text-sm text-red-200">
            {error}
          </p>
        )}
        <div className="flex gap-2">
          <button type="button" disabled={installing} onClick={onDismiss}>
            Позже
          </button>
          <button type="button" className="tarvo-btn-primary" disabled={installing} onClick={onInstall}>
            {installing ? "Установка…" : "Установить"}
          </button>
        </div>
      </div>
    </div>
  );
}
