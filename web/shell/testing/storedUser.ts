// The signed-in user the App tests keep in storage before the App starts.
import type { User } from "../../session";

export const storedUser: User = {
  id: 7,
  login: "anna",
  display_name: "Анна",
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};
