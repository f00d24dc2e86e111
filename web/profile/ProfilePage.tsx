import type { KeyboardEvent } from "react";
import type { Achievement } from "../api";
import { prettifyLogin } from "../session";
import { isImeComposing, UserAvatar } from "../ui";
import { formatLongDate, formatNumber, formatShortDate } from "./profileFormat";
import { achievementsOf, isUnlocked } from "./profileRules";
import type { ProfileState } from "./useProfileState";

export const NAME_MAX_LENGTH = 64;
const NOT_LOADED = "…";

export function StatTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="hub-stat-tile">
      <div className="hub-stat-tile-value">{value}</div>
      <div className="hub-stat-tile-label">{label}</div>
    </div>
  );
}

export function AchievementCard({ item }: { item: Achievement }) {
  const unlocked = isUnlocked(item);
  return (
    <article className={unlocked ? "hub-achievement" : "hub-achievement hub-achievement--locked"}>
      <div className="hub-achievement-icon" aria-hidden="true">
        {item.icon}
      </div>
      <div className="hub-achievement-body">
        <h3 className="hub-achievement-title">{item.title}</h3>
        <p className="hub-achievement-desc">{item.description}</p>
        <p className="hub-achievement-date">
          {unlocked ? `Получено ${formatShortDate(String(item.unlocked_at))}` : "Ещё не получено"}
        </p>
      </div>
    </article>
  );
}

/** The hub's "profile" page; everything it shows and does comes from the hub's profile state. */
export function ProfilePage({ profile }: { profile: ProfileState }) {
  const { user, loadedProfile, saving } = profile;
  const bio = profile.shownBio;

  const onNameKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input method's composition belongs to the composition, not to the form.
    if (event.key !== "Enter" || isImeComposing(event)) return;
    event.preventDefault();
    void profile.saveDisplayName();
  };

  return (
    <>
      <section className="hub-hero hub-hero--profile" aria-labelledby="hub-profile-name-label">
        <div className="hub-hero-bg" aria-hidden="true" style={profile.heroBackground} />
        <div className="hub-hero-badges">
          <span className="hub-pill">
            <span className="hub-status-dot hub-status-dot--sm" aria-hidden="true" /> В сети
          </span>
          <span className="hub-pill">@{user.login}</span>
        </div>
        <div className="hub-hero-inner hub-hero-inner--left">
          <div className="hub-hero-avatar-wrap">
            <UserAvatar user={user} className="hub-hero-avatar" />
            <label className="hub-hero-avatar-btn">
              <input
                type="file"
                className="hub-hero-avatar-input"
                accept="image/*"
                disabled={saving}
                onChange={(event) => void profile.handleAvatarFile(event.currentTarget)}
              />
              {saving ? "Загрузка…" : "Изменить фото"}
            </label>
          </div>
          <div className="hub-hero-copy">
            <label id="hub-profile-name-label" className="hub-hero-field-label" htmlFor="hub-display-name">
              Имя
            </label>
            <input
              id="hub-display-name"
              className="hub-hero-name-input"
              value={profile.nameDraft}
              maxLength={NAME_MAX_LENGTH}
              disabled={saving}
              placeholder={prettifyLogin(user.login)}
              onChange={(event) => profile.setNameDraft(event.target.value)}
              onKeyDown={onNameKeyDown}
            />
            <p className="hub-hero-login">Логин для входа: @{user.login}</p>
            <p className="hub-hero-sub">
              {bio !== null && bio.trim() !== "" ? bio : "Добавьте описание в «Изменить профиль»"}
            </p>
            <div className="hub-hero-profile-actions">
              <button
                type="button"
                className="hub-hero-save-btn"
                disabled={saving}
                onClick={() => void profile.saveDisplayName()}
              >
                Сохранить имя
              </button>
              <button
                type="button"
                className="hub-hero-edit-profile-btn"
                disabled={saving}
                onClick={profile.openProfileEdit}
              >
                Изменить профиль
              </button>
            </div>
            {profile.actionError ? (
              <p className="hub-hero-edit-error" role="alert">
                {profile.actionError}
              </p>
            ) : null}
          </div>
        </div>
      </section>

      {profile.loadError ? (
        <div className="hub-panel-error" role="alert">
          {profile.loadError}
        </div>
      ) : null}

      <section className="hub-section" aria-labelledby="account-heading">
        <div className="hub-section-head">
          <h2 id="account-heading" className="hub-section-title">
            Аккаунт
          </h2>
          <p className="hub-section-sub">Сводка по вашему профилю</p>
        </div>
        <div className="hub-stat-grid">
          <StatTile
            label="Дата регистрации"
            value={loadedProfile ? formatLongDate(loadedProfile.registered_at) : NOT_LOADED}
          />
          <StatTile
            label="Сообщений отправлено"
            value={loadedProfile ? formatNumber(loadedProfile.messages_sent) : NOT_LOADED}
          />
          <StatTile label="Друзей" value={loadedProfile ? String(loadedProfile.friends_count) : NOT_LOADED} />
        </div>
      </section>

      <section className="hub-section" aria-labelledby="achievements-heading">
        <div className="hub-section-head">
          <h2 id="achievements-heading" className="hub-section-title">
            Достижения
          </h2>
          <p className="hub-section-sub">
            {loadedProfile ? `${profile.unlockedCount} из ${profile.achievementCount} получено` : "Загрузка…"}
          </p>
        </div>
        <div className="hub-achievements">
          {achievementsOf(loadedProfile).map((item) => (
            <AchievementCard key={item.id} item={item} />
          ))}
        </div>
      </section>
    </>
  );
}
