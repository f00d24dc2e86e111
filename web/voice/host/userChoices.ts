// The room components' stored media choices, kept the same way in the window as in a browser.

export const USER_CHOICES_KEY = "lk-user-choices";

export interface UserChoices {
  videoEnabled: boolean;
  audioEnabled: boolean;
  videoDeviceId: string;
  audioDeviceId: string;
  username: string;
}

const DEFAULT_CHOICES: UserChoices = {
  videoEnabled: true,
  audioEnabled: true,
  videoDeviceId: "default",
  audioDeviceId: "default",
  username: "",
};

function stored(): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(USER_CHOICES_KEY) ?? "null");
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

/** Writes the choices; members holding the empty text are left out. */
export function saveUserChoices(choices: UserChoices): void {
  const kept = Object.fromEntries(Object.entries(choices).filter(([, value]) => value !== ""));
  try {
    localStorage.setItem(USER_CHOICES_KEY, JSON.stringify(kept));
  } catch {
    // Storage that refuses to write loses only the stored choice; the room goes on.
  }
}

/** The defaults with what is stored laid over them, written back at once. */
export function loadUserChoices(): UserChoices {
  const choices = { ...DEFAULT_CHOICES, ...stored() } as UserChoices;
  saveUserChoices(choices);
  return choices;
}
