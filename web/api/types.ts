// The chat backend's records as the web UI reads them. JSON member names are the backend's (snake case).

export type UserStatus = "online" | "idle" | "dnd" | "invisible";

export interface User {
  id: number;
  login: string;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  bio: string | null;
  status: UserStatus;
}

/** Answer to sign-in and registration. The token is a JSON Web Token whose payload holds at least id and login. */
export interface AuthResponse {
  token: string;
  user: User;
}

export interface Achievement {
  id: number | string;
  icon: string;
  title: string;
  description: string;
  unlocked_at: string | null;
}

/** The backend's profile record; it carries no id. */
export interface AccountProfile {
  login: string;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  bio: string | null;
  status: string;
  registered_at: string;
  messages_sent: number;
  friends_count: number;
  achievements: Achievement[];
}

/** Members to change; null clears one. */
export interface ProfilePatch {
  display_name?: string | null;
  avatar_url?: string | null;
  bio?: string | null;
  banner_url?: string | null;
  status?: UserStatus;
}

/** A server. */
export interface Group {
  id: number;
  name: string;
  icon_url: string | null;
}

export type ChannelType = "text" | "voice";

export interface Channel {
  id: number;
  name: string;
  /** "voice" opens the voice view; anything else is a text channel. */
  type: ChannelType | string;
}

export interface Message {
  id: number;
  channel_id: number;
  user_id: number;
  user_login: string;
  body: string;
  /** ISO 8601 date-time text. */
  created_at: string;
}

export interface VoiceToken {
  url: string;
  token: string;
  room_name: string;
}

/** Frames on the live socket. */
export type SocketEvent =
  | { type: "message:new"; payload: Message }
  | { type: "subscribe"; channel_id: number }
  | { type: "unsubscribe"; channel_id: number };
