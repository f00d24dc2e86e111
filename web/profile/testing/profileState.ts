// Drives the hub's profile state (the hooks joined as the page uses them) against an API client whose every
// call waits until the test settles it.
import { act, renderHook } from "@testing-library/react";
import { vi } from "vitest";
import { pending } from "../../api/testing";
import type { Pending } from "../../api/testing";
import type { AccountProfile, ApiClient, ProfilePatch, User } from "../../api";
import { wholePng } from "../../pictures/testing";
import { useProfileState } from "../useProfileState";
import type { PickedFiles, ProfileStateProps } from "../useProfileState";

export type Deferred<T> = Pending<T>;
const deferred = <T>() => pending<T>();

/** An API client whose every call waits until the test settles it. */
export function fakeApi() {
  const loads: Deferred<AccountProfile | undefined>[] = [];
  const changes: { patch: ProfilePatch; reply: Deferred<User | undefined> }[] = [];
  const api = {
    getAccountProfile: vi.fn(() => {
      const d = deferred<AccountProfile | undefined>();
      loads.push(d);
      return d.promise;
    }),
    updateAccountProfile: vi.fn((patch: ProfilePatch) => {
      const reply = deferred<User | undefined>();
      changes.push({ patch, reply });
      return reply.promise;
    }),
  };
  return { api: api as unknown as ApiClient, loads, changes };
}

export const baseUser: User = {
  id: 7,
  login: "ann_lee",
  display_name: null,
  avatar_url: null,
  banner_url: null,
  bio: null,
  status: "online",
};

export function profileOf(user: User, extra: Partial<AccountProfile> = {}): AccountProfile {
  const { id: _id, ...fields } = user;
  return {
    ...fields,
    registered_at: "2025-01-02T10:00:00.000Z",
    messages_sent: 3,
    friends_count: 1,
    achievements: [
      { id: "a", icon: "💬", title: "A", description: "a", unlocked_at: "2025-02-01T00:00:00.000Z" },
      { id: "b", icon: "🤝", title: "B", description: "b", unlocked_at: null },
      { id: "c", icon: "🗣️", title: "C", description: "c", unlocked_at: "" },
    ],
    ...extra,
  };
}

export function setup(user: User = baseUser) {
  const fake = fakeApi();
  const onUserUpdate = vi.fn<(user: User) => void>();
  let currentProps: ProfileStateProps = { user, api: fake.api, onUserUpdate };
  const hook = renderHook((props: ProfileStateProps) => useProfileState(props), { initialProps: currentProps });
  const setProps = (next: Partial<ProfileStateProps>) => {
    currentProps = { ...currentProps, ...next };
    hook.rerender(currentProps);
  };
  return { ...fake, onUserUpdate, hook, state: () => hook.result.current, setProps };
}

/** Lets every settled promise run its continuations inside act. */
export const settle = () => act(async () => {});

export const pngFile = (name = "a.png") => new File([wholePng(2, 2)], name, { type: "image/png" });
export const picked = (file?: File): PickedFiles => ({ files: file ? [file] : [], value: "C:\\fakepath\\a.png" });

export async function pickAvatar(t: ReturnType<typeof setup>, input: PickedFiles) {
  await act(() => t.state().handleAvatarFile(input));
}

/** The profile state with the edit dialog open, after the profile load answered when one is given. */
export async function opened(user: User, profile?: AccountProfile) {
  const t = setup(user);
  if (profile) {
    t.loads[0].resolve(profile);
    await settle();
  }
  act(() => t.state().openProfileEdit());
  return t;
}
