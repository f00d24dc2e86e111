import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { AccountProfile } from "../api";
import { ActivityCard, NewsCard } from "./cards";
import { friendsEmptyText, friendsSubtitle, newsBadgeLetter } from "./feedItems";
import type { ActivityItem, NewsItem } from "./feedItems";

const news = (fields: Partial<NewsItem> = {}): NewsItem => ({
  id: 1,
  title: "Вышло обновление",
  excerpt: "Что нового",
  source: "tarvo",
  sourceType: "platform",
  timeAgo: "5 мин",
  ...fields,
});

const activity = (fields: Partial<ActivityItem> = {}): ActivityItem => ({
  id: 1,
  friendLogin: "night_owl",
  friendHue: 200,
  online: true,
  action: "Играет",
  detail: "Уже час",
  timeAgo: "1 ч",
  ...fields,
});

const withFriends = (count: number) => ({ friends_count: count }) as AccountProfile;

describe("newsBadgeLetter", () => {
  it.each([
    { sourceType: "platform", source: "server news", letter: "T" },
    { sourceType: "server", source: "tarvo", letter: "S" },
    { sourceType: "friend", source: "bob", letter: "B" },
    { sourceType: "", source: "élan", letter: "É" },
    { sourceType: "friend", source: "", letter: "" },
    { sourceType: "friend", source: "🎮 games", letter: "🎮" },
    { sourceType: "friend", source: "👩‍💻 dev", letter: "👩‍💻" },
  ])("$sourceType from $source gives $letter", ({ sourceType, source, letter }) => {
    expect(newsBadgeLetter(news({ sourceType, source }))).toBe(letter);
  });
});

describe("friends subtitle and empty text", () => {
  it.each([
    { profile: null, subtitle: "Загрузка…" },
    { profile: withFriends(0), subtitle: "0 друзей на платформе" },
    { profile: withFriends(1), subtitle: "1 друг на платформе" },
    { profile: withFriends(2), subtitle: "2 друзей на платформе" },
    { profile: withFriends(5), subtitle: "5 друзей на платформе" },
    { profile: withFriends(21), subtitle: "21 друзей на платформе" },
    { profile: withFriends(1234), subtitle: "1234 друзей на платформе" },
  ])("subtitle for $profile", ({ profile, subtitle }) => {
    expect(friendsSubtitle(profile)).toBe(subtitle);
  });

  it.each([
    { profile: null, text: "Пока нет активности друзей." },
    { profile: withFriends(0), text: "У вас пока нет друзей. Добавьте их — здесь появится активность." },
    { profile: withFriends(3), text: "Пока нет активности друзей." },
  ])("empty text for $profile", ({ profile, text }) => {
    expect(friendsEmptyText(profile)).toBe(text);
  });
});

describe("NewsCard", () => {
  it("shows the tag in the chip and the source upper-cased above the heading; no accent gives the default", () => {
    render(<NewsCard item={news({ tag: "Релиз", accent: null, source: "Tarvo team", sourceType: "platform" })} />);
    const picture = screen.getByRole("img", { name: "Вышло обновление" });
    expect(picture.style.background).toContain("linear-gradient(135deg");
    expect(picture.querySelector(".hub-card-game")).toHaveTextContent(/^TРелиз$/);
    expect(picture.querySelector(".hub-card-timer")).toHaveTextContent("5 мин");
    expect(screen.getByText("TARVO TEAM")).toHaveClass("hub-card-date");
    expect(screen.getByRole("heading", { level: 3 })).toHaveTextContent("Вышло обновление");
  });

  it.each([
    { tag: undefined, chip: "Bbob" },
    { tag: null, chip: "Bbob" },
    { tag: "", chip: "B" },
  ])("tag $tag gives the chip $chip", ({ tag, chip }) => {
    render(<NewsCard item={news({ tag, source: "bob", sourceType: "friend" })} />);
    expect(document.querySelector(".hub-card-game")?.textContent).toBe(chip);
  });

  it("its buttons do nothing", async () => {
    const user = userEvent.setup();
    const { container } = render(<NewsCard item={news({ accent: "red" })} />);
    const before = container.innerHTML;
    await user.click(screen.getByRole("button", { name: "Читать" }));
    await user.click(screen.getByRole("button", { name: "В ленту" }));
    expect(container.innerHTML).toBe(before);
  });
});

describe("ActivityCard", () => {
  it.each([
    { login: "night_owl", online: true, name: "Night Owl", letters: "NI", dot: true },
    { login: "", online: true, name: "User", letters: "?", dot: true },
    { login: "bob", online: false, name: "Bob", letters: "BO", dot: false },
  ])("login '$login' shows $name, $letters, dot $dot", ({ login, online, name, letters, dot }) => {
    render(<ActivityCard item={activity({ friendLogin: login, online })} />);
    const picture = screen.getByRole("img", { name });
    const avatar = picture.querySelector(".hub-card-activity-avatar");
    expect(avatar).toHaveAttribute("aria-hidden", "true");
    expect(avatar?.textContent).toBe(letters);
    expect(picture.querySelector(".hub-activity-online[title='В сети']") !== null).toBe(dot);
    expect(within(screen.getByRole("article")).getByText(name, { selector: ".hub-card-date" })).toBeInTheDocument();
  });
});
