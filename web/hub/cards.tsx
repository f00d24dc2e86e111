import { initials, prettifyLogin } from "../session";
import { newsBackground, newsBadgeLetter, newsChipLabel } from "./feedItems";
import type { ActivityItem, NewsItem } from "./feedItems";

export function EmptyState({ message }: { message: string }) {
  return (
    <p className="hub-empty" role="status">
      {message}
    </p>
  );
}

// The card buttons have no action yet: they are drawn and can be focused, nothing more.

export function NewsCard({ item }: { item: NewsItem }) {
  return (
    <article className="hub-card">
      <div className="hub-card-media" role="img" aria-label={item.title} style={{ background: newsBackground(item) }}>
        <span className="hub-card-timer">{item.timeAgo}</span>
        <span className="hub-card-game">
          <span className="hub-card-game-icon">{newsBadgeLetter(item)}</span>
          {newsChipLabel(item)}
        </span>
      </div>
      <div className="hub-card-body">
        <p className="hub-card-date">{item.source.toUpperCase()}</p>
        <h3 className="hub-card-title">{item.title}</h3>
        <p className="hub-card-desc">{item.excerpt}</p>
        <div className="hub-card-actions">
          <button type="button" className="hub-card-prize">
            Читать
          </button>
          <button type="button" className="hub-card-join">
            В ленту
          </button>
        </div>
      </div>
    </article>
  );
}

export function ActivityCard({ item }: { item: ActivityItem }) {
  const name = prettifyLogin(item.friendLogin);
  return (
    <article className="hub-card hub-card--activity">
      <div
        className="hub-card-media hub-card-media--compact"
        role="img"
        aria-label={name}
        style={{ background: `linear-gradient(135deg, hsl(${item.friendHue} 45% 32%) 0%, #0f172a 100%)` }}
      >
        <span className="hub-card-timer">{item.timeAgo}</span>
        <span className="hub-card-activity-avatar" aria-hidden="true">
          {initials(item.friendLogin)}
          {item.online ? <span className="hub-activity-online" title="В сети" /> : null}
        </span>
      </div>
      <div className="hub-card-body">
        <p className="hub-card-date">{name}</p>
        <h3 className="hub-card-title">{item.action}</h3>
        <p className="hub-card-desc">{item.detail}</p>
        <div className="hub-card-actions">
          <button type="button" className="hub-card-join hub-card-join--full">
            Открыть
          </button>
        </div>
      </div>
    </article>
  );
}
