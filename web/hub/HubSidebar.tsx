import type { AccountProfile } from "../api";
import { displayName } from "../session";
import type { User } from "../session";
import { HomeIcon, UserAvatar } from "../ui";
import { NavIcon } from "./NavIcon";
import { hubNavIcons, hubNavItems, hubOtherItems } from "./navigation";
import type { HubNavItem, HubPage } from "./navigation";

export interface HubSidebarProps {
  user: User;
  greeting: string;
  page: HubPage;
  loadedProfile: AccountProfile | null;
  onOpenProfile: () => void;
  onSelectPage: (id: string) => void;
}

/** The friends badge: the count while a loaded profile reports more than none, else nothing. */
export function friendsBadge(profile: AccountProfile | null): string | null {
  const count = profile?.friends_count;
  if (typeof count !== "number" || !(count > 0)) return null;
  // Plain digits, never grouped ("1234", not "1 234").
  return String(count);
}

function navButtonClass(active: boolean): string {
  return active ? "hub-nav-btn hub-nav-btn--active" : "hub-nav-btn";
}

function GroupHead({ label }: { label: string }) {
  return (
    <div className="hub-nav-group-head">
      <p className="hub-nav-label">{label}</p>
      <span className="hub-nav-fade-line" aria-hidden="true" />
    </div>
  );
}

export function HubSidebar({ user, greeting, page, loadedProfile, onOpenProfile, onSelectPage }: HubSidebarProps) {
  const onProfile = page === "profile";
  const badge = friendsBadge(loadedProfile);

  const navList = (items: readonly HubNavItem[], withPictures: boolean) => (
    <ul className="hub-nav-list">
      {items.map((item) => {
        const picture = withPictures && hubNavIcons[item.id] !== undefined;
        return (
          <li key={item.id} className="hub-nav-item">
            <button type="button" className={navButtonClass(page === item.id)} onClick={() => onSelectPage(item.id)}>
              <span className={picture ? "hub-nav-icon hub-nav-icon--img" : "hub-nav-icon"} aria-hidden="true">
                {withPictures ? <NavIcon id={item.id} fallback={item.icon} /> : item.icon}
              </span>
              {item.label}
              {withPictures && item.id === "friends" && badge !== null ? (
                <span className="hub-nav-badge">{badge}</span>
              ) : null}
            </button>
          </li>
        );
      })}
    </ul>
  );

  return (
    <aside className="hub-sidebar hub-tile">
      <div className="hub-profile">
        <button type="button" className="hub-profile-link" aria-label="Открыть профиль" onClick={onOpenProfile}>
          <UserAvatar user={user} square className="hub-profile-avatar" />
        </button>
        <div className="hub-profile-text">
          <button type="button" className="hub-profile-link hub-profile-link--text" onClick={onOpenProfile}>
            <p className="hub-greeting">{greeting},</p>
            <p className={onProfile ? "hub-username hub-username--active" : "hub-username"}>{displayName(user)}</p>
          </button>
          <hr className="hub-profile-divider" aria-hidden="true" />
          <button
            type="button"
            className={
              onProfile
                ? "hub-nav-btn hub-nav-btn--profile-slot hub-nav-btn--active"
                : "hub-nav-btn hub-nav-btn--profile-slot"
            }
            onClick={onOpenProfile}
          >
            <span className="hub-nav-icon" aria-hidden="true">
              <HomeIcon />
            </span>
            Панель
          </button>
        </div>
      </div>

      <GroupHead label="Навигация" />
      <nav className="hub-nav-section" aria-label="Разделы">
        {navList(hubNavItems, true)}
      </nav>

      <GroupHead label="Прочее" />
      <nav className="hub-nav-section" aria-label="Прочее">
        {navList(hubOtherItems, false)}
      </nav>

      <div className="hub-promo">
        <div className="hub-promo-icon" aria-hidden="true">
          +
        </div>
        <p className="hub-promo-title">Найти друзей</p>
        <p className="hub-promo-text">Импортируйте контакты или пригласите по ссылке.</p>
        <button type="button" className="hub-promo-btn">
          Пригласить
        </button>
      </div>
    </aside>
  );
}
