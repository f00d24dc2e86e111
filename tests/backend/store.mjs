// In-memory chat data: users, groups, channels and messages.
import { hashPassword, passwordMatches } from "./passwords.mjs";
import { SEED_CHANNELS, SEED_FRIENDSHIPS, SEED_GROUPS, SEED_USERS, seedMessages } from "./seed.mjs";

export const STATUSES = Object.freeze(["online", "idle", "dnd", "invisible"]);
export const PROFILE_TEXT_FIELDS = Object.freeze(["display_name", "avatar_url", "bio", "banner_url"]);
export const CHANNEL_TYPES = Object.freeze(["text", "voice"]);

const CHATTERBOX_COUNT = 50;

// Hashing is slow on purpose and the seed's passwords never change, so every store and every reset in a
// process shares one set of their hashes.
let seedCredentials = null;
function seedPasswordHashes() {
  seedCredentials ??= Promise.all(SEED_USERS.map((seed) => hashPassword(seed.password))).catch((err) => {
    seedCredentials = null;
    throw err;
  });
  return seedCredentials;
}

export class Store {
  #state = null;
  // Counters survive a reset: a record made after it never takes the id of one made before it, so an old
  // token never names a new account and a client that saw message 131 never mistakes a new 131 for a duplicate.
  #next = { user: 1, group: 1, channel: 1, message: 1 };
  #lastCreatedMs = 0;

  async reset() {
    const hashes = await seedPasswordHashes();
    const users = new Map();
    SEED_USERS.forEach(({ password: _password, ...fields }, i) => {
      users.set(fields.id, { ...fields, credentials: hashes[i], friends: new Map() });
    });
    for (const { a, b, since } of SEED_FRIENDSHIPS) {
      users.get(a).friends.set(b, since);
      users.get(b).friends.set(a, since);
    }
    const groups = SEED_GROUPS.map((g) => ({ ...g, members: new Set(users.keys()) }));
    const channels = SEED_CHANNELS.map((c) => ({ ...c }));
    const messages = seedMessages();

    this.#bump("user", Math.max(...users.keys()));
    this.#bump("group", Math.max(...groups.map((g) => g.id)));
    this.#bump("channel", Math.max(...channels.map((c) => c.id)));
    this.#bump("message", messages.at(-1).id);
    this.#lastCreatedMs = Math.max(this.#lastCreatedMs, Date.parse(messages.at(-1).created_at));
    this.#state = { users, groups, channels, messages };
  }

  #bump(kind, usedUpTo) {
    this.#next[kind] = Math.max(this.#next[kind], usedUpTo + 1);
  }

  #take(kind) {
    return this.#next[kind]++;
  }

  // --- users

  userById(id) {
    return this.#state.users.get(id) ?? null;
  }

  userByLogin(login) {
    for (const user of this.#state.users.values()) if (user.login === login) return user;
    return null;
  }

  async checkPassword(login, password) {
    const user = this.userByLogin(login);
    if (!user) return null;
    return (await passwordMatches(password, user.credentials)) ? user : null;
  }

  // Answers null when the login is taken.
  async createUser(login, password) {
    if (this.userByLogin(login)) return null;
    const credentials = await hashPassword(password);
    // Another registration for the same login may have finished while this one was hashing.
    if (this.userByLogin(login)) return null;
    const user = {
      id: this.#take("user"),
      login,
      display_name: null,
      avatar_url: null,
      banner_url: null,
      bio: null,
      status: "online",
      registered_at: new Date().toISOString(),
      credentials,
      friends: new Map(),
    };
    this.#state.users.set(user.id, user);
    return user;
  }

  publicUser(user) {
    const { id, login, display_name, avatar_url, banner_url, bio, status } = user;
    return { id, login, display_name, avatar_url, banner_url, bio, status };
  }

  // The patch is already checked: only known fields, texts or null, a known status.
  updateProfile(user, patch) {
    Object.assign(user, patch);
    return this.publicUser(user);
  }

  profile(user) {
    const own = this.#state.messages.filter((m) => m.user_id === user.id);
    const firstFriendSince = [...user.friends.values()].sort()[0] ?? null;
    return {
      login: user.login,
      display_name: user.display_name,
      avatar_url: user.avatar_url,
      banner_url: user.banner_url,
      bio: user.bio,
      status: user.status,
      registered_at: user.registered_at,
      messages_sent: own.length,
      friends_count: user.friends.size,
      achievements: [
        {
          id: "first-message",
          icon: "💬",
          title: "Первое сообщение",
          description: "Отправить первое сообщение",
          unlocked_at: own[0]?.created_at ?? null,
        },
        {
          id: "chatterbox",
          icon: "🗣️",
          title: "Болтун",
          description: `Отправить ${CHATTERBOX_COUNT} сообщений`,
          unlocked_at: own[CHATTERBOX_COUNT - 1]?.created_at ?? null,
        },
        {
          id: "first-friend",
          icon: "🤝",
          title: "Первый друг",
          description: "Добавить друга",
          unlocked_at: firstFriendSince,
        },
      ],
    };
  }

  // --- groups and channels

  groups() {
    return this.#state.groups.map(({ id, name, icon_url }) => ({ id, name, icon_url }));
  }

  group(id) {
    return this.#state.groups.find((g) => g.id === id) ?? null;
  }

  createGroup(name, icon_url, creatorId) {
    const group = { id: this.#take("group"), name, icon_url, members: new Set([creatorId]) };
    this.#state.groups.push(group);
    return { id: group.id, name, icon_url };
  }

  joinGroup(group, userId) {
    group.members.add(userId);
    return { id: group.id, name: group.name, icon_url: group.icon_url };
  }

  channel(id) {
    return this.#state.channels.find((c) => c.id === id) ?? null;
  }

  channelsOf(groupId) {
    return this.#state.channels.filter((c) => c.group_id === groupId).map(({ id, name, type }) => ({ id, name, type }));
  }

  createChannel(groupId, name, type) {
    const channel = { id: this.#take("channel"), group_id: groupId, name, type };
    this.#state.channels.push(channel);
    return { id: channel.id, name, type };
  }

  // --- messages

  // The newest `limit` messages of the channel, oldest first.
  history(channelId, limit) {
    const all = this.#state.messages.filter((m) => m.channel_id === channelId);
    return all.slice(Math.max(0, all.length - limit)).map((m) => this.#wire(m));
  }

  addMessage(channelId, user, body) {
    // created_at strictly increases, so ordering by it as text matches posting order even within one millisecond.
    this.#lastCreatedMs = Math.max(Date.now(), this.#lastCreatedMs + 1);
    const message = {
      id: this.#take("message"),
      channel_id: channelId,
      user_id: user.id,
      body,
      created_at: new Date(this.#lastCreatedMs).toISOString(),
    };
    this.#state.messages.push(message);
    return this.#wire(message);
  }

  #wire(message) {
    const author = this.userById(message.user_id);
    return {
      id: message.id,
      channel_id: message.channel_id,
      user_id: message.user_id,
      user_login: author ? author.login : "",
      body: message.body,
      created_at: message.created_at,
    };
  }
}
