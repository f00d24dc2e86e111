import { useState } from "react";
import type { ReactNode } from "react";

export interface SettingsToggleRowProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** A labelled switch row. */
export function SettingsToggleRow({ label, checked, onChange }: SettingsToggleRowProps) {
  return (
    <SettingsRow label={label}>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        className={
          checked
            ? "hub-settings-toggle hub-settings-control hub-settings-toggle--on"
            : "hub-settings-toggle hub-settings-control"
        }
        onClick={() => onChange(!checked)}
      />
    </SettingsRow>
  );
}

function SettingsRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="hub-settings-row">
      <span className="hub-settings-label">{label}</span>
      {children}
    </div>
  );
}

function SettingsGroup({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="hub-settings-group">
      <h3 className="hub-settings-group-title">{title}</h3>
      <p className="hub-settings-group-desc">{description}</p>
      {children}
    </div>
  );
}

function SettingsSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly (readonly [string, string])[];
  onChange: (value: string) => void;
}) {
  return (
    <SettingsRow label={label}>
      <select
        className="hub-select hub-settings-control"
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        {options.map(([optionValue, text]) => (
          <option key={optionValue} value={optionValue}>
            {text}
          </option>
        ))}
      </select>
    </SettingsRow>
  );
}

function SettingsSlider({
  label,
  value,
  onChange,
}: {
  label: string;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <SettingsRow label={label}>
      <input
        type="range"
        min={0}
        max={100}
        className="hub-settings-range hub-settings-control"
        aria-label={label}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </SettingsRow>
  );
}

const themeOptions = [
  ["dark", "Тёмная"],
  ["light", "Светлая"],
  ["system", "Как в системе"],
] as const;

const languageOptions = [
  ["ru", "Русский"],
  ["en", "English"],
] as const;

/**
 * Application preferences as a form only: the values live while the page is shown, and nothing stores,
 * sends or applies them yet (the subtitle says so).
 */
export function HubSettingsPage() {
  const [newMessages, setNewMessages] = useState(true);
  const [friendActivity, setFriendActivity] = useState(true);
  const [mentions, setMentions] = useState(true);
  const [theme, setTheme] = useState("dark");
  const [language, setLanguage] = useState("ru");
  const [showOnline, setShowOnline] = useState(true);
  const [friendRequests, setFriendRequests] = useState(true);
  const [micVolume, setMicVolume] = useState(80);
  const [peerVolume, setPeerVolume] = useState(75);
  const [noiseSuppression, setNoiseSuppression] = useState(true);

  return (
    <section className="hub-section" aria-labelledby="hub-settings-heading">
      <div className="hub-section-head">
        <h2 id="hub-settings-heading" className="hub-section-title">
          Параметры приложения
        </h2>
        <p className="hub-section-sub">Сохранение на сервере появится позже — сейчас только интерфейс</p>
      </div>
      <div className="hub-settings">
        <SettingsGroup title="Уведомления" description="Когда показывать оповещения в клиенте">
          <SettingsToggleRow label="Новые сообщения" checked={newMessages} onChange={setNewMessages} />
          <SettingsToggleRow label="Активность друзей" checked={friendActivity} onChange={setFriendActivity} />
          <SettingsToggleRow label="Упоминания (@)" checked={mentions} onChange={setMentions} />
        </SettingsGroup>
        <SettingsGroup title="Внешний вид" description="Тема интерфейса">
          <SettingsSelect label="Тема" value={theme} options={themeOptions} onChange={setTheme} />
          <SettingsSelect label="Язык" value={language} options={languageOptions} onChange={setLanguage} />
        </SettingsGroup>
        <SettingsGroup title="Приватность" description="Кто видит ваш статус и может добавить в друзья">
          <SettingsToggleRow label="Показывать статус «В сети»" checked={showOnline} onChange={setShowOnline} />
          <SettingsToggleRow label="Разрешить заявки в друзья" checked={friendRequests} onChange={setFriendRequests} />
        </SettingsGroup>
        <SettingsGroup title="Звук" description="Голосовые каналы и микрофон">
          <SettingsSlider label="Громкость микрофона" value={micVolume} onChange={setMicVolume} />
          <SettingsSlider label="Громкость собеседников" value={peerVolume} onChange={setPeerVolume} />
          <SettingsToggleRow label="Шумоподавление" checked={noiseSuppression} onChange={setNoiseSuppression} />
        </SettingsGroup>
      </div>
    </section>
  );
}
