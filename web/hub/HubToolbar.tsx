import type { HubPage } from "./navigation";

const titles: Record<HubPage, string> = {
  profile: "Профиль",
  feed: "Лента",
  friends: "Друзья",
  support: "Поддержка",
  settings: "Настройки",
};

// The controls are drawn and usable but nothing reads them yet; their values live only in the controls,
// so leaving the page and coming back starts them afresh.
function FeedControls() {
  return (
    <>
      <select className="hub-select" aria-label="Сортировка" defaultValue="recent">
        <option value="recent">Сначала: новые</option>
        <option value="popular">Сначала: популярное</option>
      </select>
      <select className="hub-select" aria-label="Источник" defaultValue="all">
        <option value="all">Все источники</option>
        <option value="friends">Только друзья</option>
        <option value="servers">Серверы</option>
      </select>
      <SearchField label="Поиск в ленте" />
    </>
  );
}

function SearchField({ label }: { label: string }) {
  return (
    <div className="hub-search">
      <input type="search" className="hub-search-input" aria-label={label} placeholder={`${label}...`} />
    </div>
  );
}

export function HubToolbar({ page }: { page: HubPage }) {
  return (
    <div className="hub-toolbar hub-tile">
      <p className="hub-toolbar-title">{titles[page]}</p>
      {/* Keyed by page, so a page's controls are made anew each time it is entered. */}
      {page === "feed" ? <FeedControls key="feed" /> : null}
      {page === "friends" ? <SearchField key="friends" label="Поиск друзей" /> : null}
    </div>
  );
}
