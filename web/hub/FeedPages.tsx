import type { AccountProfile } from "../api";
import { ActivityCard, EmptyState, NewsCard } from "./cards";
import { friendsEmptyText, friendsSubtitle } from "./feedItems";
import type { ActivityItem, NewsItem } from "./feedItems";

export interface FeedPageProps {
  newsItems: readonly NewsItem[];
  activityItems: readonly ActivityItem[];
}

export function FeedPage({ newsItems, activityItems }: FeedPageProps) {
  return (
    <section className="hub-section" aria-labelledby="feed-heading">
      <div className="hub-section-head">
        <h2 id="feed-heading" className="hub-section-title">
          Лента
        </h2>
        <p className="hub-section-sub">Новости платформы, серверов и друзей</p>
      </div>
      <div className="hub-cards">
        {newsItems.length === 0 ? (
          <EmptyState message="В ленте пока ничего нет." />
        ) : (
          newsItems.map((item) => <NewsCard key={item.id} item={item} />)
        )}
      </div>
      <section className="hub-section" aria-labelledby="feed-activity-heading">
        <div className="hub-section-head">
          <h2 id="feed-activity-heading" className="hub-section-title">
            Активность друзей
          </h2>
          <p className="hub-section-sub">Кто что делает прямо сейчас</p>
        </div>
        <div className="hub-cards">
          {activityItems.length === 0 ? (
            <EmptyState message="Пока нет активности друзей." />
          ) : (
            activityItems.map((item) => <ActivityCard key={item.id} item={item} />)
          )}
        </div>
      </section>
    </section>
  );
}

export interface FriendsPageProps {
  activityItems: readonly ActivityItem[];
  loadedProfile: AccountProfile | null;
}

export function FriendsPage({ activityItems, loadedProfile }: FriendsPageProps) {
  return (
    <section className="hub-section" aria-labelledby="friends-heading">
      <div className="hub-section-head">
        <h2 id="friends-heading" className="hub-section-title">
          Активность друзей
        </h2>
        <p className="hub-section-sub">{friendsSubtitle(loadedProfile)}</p>
      </div>
      <div className="hub-cards hub-cards--friends">
        {activityItems.length === 0 ? (
          <EmptyState message={friendsEmptyText(loadedProfile)} />
        ) : (
          activityItems.map((item) => <ActivityCard key={item.id} item={item} />)
        )}
      </div>
    </section>
  );
}
