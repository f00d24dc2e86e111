import { invoke, listen } from "../../api";
import type { Unlisten } from "../../api";

// The host's voice facility: the window's webview has no real-time media, so the host joins the
// room and carries the audio; the page sends commands and hears the room's state as events.

export type HostConnectionState = "disconnected" | "connecting" | "connected";

export interface HostParticipant {
  identity: string;
  name: string;
  speaking: boolean;
  /** The room cannot receive this participant's audio: it hears as many at once as it can. */
  unheard?: boolean;
}

export interface HostMicrophone {
  enabled: boolean;
  /** The grant lets this user publish the microphone. */
  allowed: boolean;
  /** A switch is under way. */
  pending: boolean;
  /** The active input; empty until the microphone first starts. */
  deviceId: string;
}

export interface AudioInput {
  deviceId: string;
  label: string;
}

export interface HostRoomState {
  connection: HostConnectionState;
  participants: HostParticipant[];
  microphone: HostMicrophone;
}

/** Before any join: the user's own participant without name or identity, nothing live. */
export const INITIAL_HOST_ROOM: HostRoomState = {
  connection: "disconnected",
  participants: [{ identity: "", name: "", speaking: false }],
  microphone: { enabled: false, allowed: false, pending: false, deviceId: "" },
};

/**
 * The room after one report of the host. Once the connection has ended (left, lost, or never made) the
 * microphone keeps the grant the room last had and shows what the host reports, off: the toggle stays
 * on the room screen, as a browser's media library keeps its participant's permissions after leaving.
 * The host reports the end of the connection before the state it leaves behind.
 */
export function withHostReport(room: HostRoomState, change: Partial<HostRoomState>): HostRoomState {
  const next = { ...room, ...change };
  if (change.microphone && next.connection === "disconnected") {
    next.microphone = { ...change.microphone, allowed: room.microphone.allowed };
  }
  return next;
}

export const hostVoice = {
  join: (url: string, token: string) => invoke("plugin:voice|join", { url, token }),
  leave: () => invoke("plugin:voice|leave"),
  setMicrophone: (enabled: boolean) => invoke("plugin:voice|set_microphone", { enabled }),
  listInputs: () => invoke<AudioInput[]>("plugin:voice|list_inputs"),
  pickInput: (deviceId: string) => invoke("plugin:voice|pick_input", { deviceId }),
};

/** Follows the host's room; resolves once every event is heard, with one function that stops all. */
export async function followHostRoom(update: (change: Partial<HostRoomState>) => void): Promise<Unlisten> {
  const stops = await Promise.all([
    listen<{ state: HostConnectionState }>("voice-connection", (e) => update({ connection: e.payload.state })),
    listen<{ participants: HostParticipant[] }>("voice-participants", (e) =>
      update({ participants: e.payload.participants }),
    ),
    listen<HostMicrophone>("voice-microphone", (e) => update({ microphone: e.payload })),
  ]);
  return async () => {
    await Promise.all(stops.map((stop) => stop()));
  };
}
