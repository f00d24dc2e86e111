// The data every fresh start and every reset begins with. Ids are fixed so tests can name them.
import { encodePng } from "./png.mjs";

export const SEED_USERS = Object.freeze([
  {
    id: 1,
    login: "alice",
    password: "alice-password",
    display_name: "Алиса",
    avatar_url: null,
    banner_url: null,
    bio: "Пишу код и кормлю кота.",
    status: "online",
    registered_at: "2025-04-01T10:00:00.000Z",
  },
  {
    id: 2,
    login: "bob",
    password: "bob-password",
    display_name: "Bob",
    avatar_url: null,
    banner_url: null,
    bio: null,
    status: "idle",
    registered_at: "2025-04-02T15:30:00.000Z",
  },
]);

export const SEED_FRIENDSHIPS = Object.freeze([{ a: 1, b: 2, since: "2025-04-03T09:00:00.000Z" }]);

// A tiny picture as a data URL, so the one group with an icon shows it without any network: a sky-blue
// square with a white disc. A PNG, since the web UI shows no SVG that someone else chose.
const HQ_ICON = `data:image/png;base64,${encodePng(64, 64, (x, y) =>
  (x - 31.5) ** 2 + (y - 31.5) ** 2 <= 14 ** 2 ? [248, 250, 252] : [14, 165, 233],
).toString("base64")}`;

// First letters differ (T, D, И) so the server rail's placeholders can be told apart.
export const SEED_GROUPS = Object.freeze([
  { id: 1, name: "Tarvo HQ", icon_url: HQ_ICON },
  { id: 2, name: "Design", icon_url: null },
  { id: 3, name: "Игры", icon_url: null },
]);

export const SEED_CHANNELS = Object.freeze([
  { id: 1, group_id: 1, name: "general", type: "text" },
  { id: 2, group_id: 1, name: "random", type: "text" },
  { id: 3, group_id: 1, name: "Lounge", type: "voice" },
  { id: 4, group_id: 2, name: "ideas", type: "text" },
  { id: 5, group_id: 2, name: "Review room", type: "voice" },
  { id: 6, group_id: 3, name: "общий", type: "text" },
  { id: 7, group_id: 3, name: "Party", type: "voice" },
]);

// The channel with a long history: more messages than one page of history holds.
export const BUSY_CHANNEL_ID = 1;
export const BUSY_CHANNEL_MESSAGES = 130;

const PHRASES = [
  "Доброе утро!",
  "Morning! Coffee first.",
  "Кто смотрел вчерашний билд?",
  "Looks good to me.",
  "Залил правки, посмотри, пожалуйста.",
  "Will do after lunch.",
];

const MINUTE = 60_000;

function at(start, minutes) {
  return new Date(Date.parse(start) + minutes * MINUTE).toISOString();
}

// Messages in posting order: ids and created_at both increase.
export function seedMessages() {
  const messages = [];
  const add = (channel_id, user_id, body, created_at) =>
    messages.push({ id: messages.length + 1, channel_id, user_id, body, created_at });

  for (let n = 1; n <= BUSY_CHANNEL_MESSAGES; n++) {
    const author = n % 2 === 1 ? 1 : 2;
    add(BUSY_CHANNEL_ID, author, `${PHRASES[(n - 1) % PHRASES.length]} #${n}`, at("2025-05-01T09:00:00.000Z", n));
  }
  add(2, 2, "Anyone up for a game tonight?", "2025-05-02T18:00:00.000Z");
  add(2, 1, "Я в деле!", "2025-05-02T18:01:30.000Z");
  add(4, 1, "Новая тёмная тема — что думаете?", "2025-05-03T11:15:00.000Z");
  add(4, 2, "Less contrast on the sidebar, maybe.", "2025-05-03T11:20:00.000Z");
  return messages;
}
