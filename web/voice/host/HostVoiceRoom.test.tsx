import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ApiClient } from "../../api";
import type { Channel } from "../../api";
import { installFakeFetch, installFakeHost } from "../../api/testing";
import type { FakeHost } from "../../api/testing";
import { VoiceChannelView } from "../VoiceChannelView";
import { UNHEARD_SHORT_TEXT, UNHEARD_TEXT, unheardCountText } from "../roomParticipants";
import { USER_CHOICES_KEY } from "./userChoices";

// The voice room inside the window: the host's voice facility stands in, and the view must show the
// room it reports with the same markup a browser shows.

const TOKEN_ROUTE = "POST /api/voice/rtc/token";
const lounge: Channel = { id: 3, name: "Lounge", type: "voice" };
const FIRST_CHOICES = '{"videoEnabled":true,"audioEnabled":true,"videoDeviceId":"default","audioDeviceId":"default"}';

let host: FakeHost;
let api: ApiClient;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
  host.answer("plugin:event|listen", (args: Record<string, unknown>) => Number(args.handler));
  host.answer("plugin:voice|list_inputs", [
    { deviceId: "tone-440", label: "Test tone 440 Hz" },
    { deviceId: "tone-880", label: "Test tone 880 Hz" },
  ]);
  const backend = installFakeFetch();
  backend.on(TOKEN_ROUTE, { body: { url: "ws://media.test:7880", token: "secret-3", room_name: "channel-3" } });
  api = new ApiClient({ baseUrl: "http://backend.test", getToken: () => "session" });
});

afterEach(() => host.remove());

const tiles = () => Array.from(document.querySelectorAll(".lk-room-container .tarvo-panel")).map((t) => t.textContent);
const voiceCalls = () => host.invoke.mock.calls.filter((c) => String(c[0]).startsWith("plugin:voice|"));
const leaveButton = () => screen.getByRole("button", { name: "Leave" });
const microphone = () => screen.queryByRole("button", { name: "Microphone" });

async function joined() {
  render(<VoiceChannelView api={api} channel={lounge} />);
  await waitFor(() => expect(voiceCalls().map((c) => c[0])).toContain("plugin:voice|join"));
  act(() => {
    host.emitTo("voice-connection", { state: "connected" });
    host.emitTo("voice-participants", { participants: [{ identity: "alice", name: "Алиса", speaking: false }] });
    host.emitTo("voice-microphone", { enabled: true, allowed: true, pending: false, deviceId: "default" });
  });
}

describe("the voice room in the window", () => {
  it("joins through the host with the token as it came, after listening, and shows the empty tile first", async () => {
    render(<VoiceChannelView api={api} channel={lounge} />);
    await waitFor(() => expect(voiceCalls()).toHaveLength(1));
    expect(voiceCalls()[0]).toEqual(["plugin:voice|join", { url: "ws://media.test:7880", token: "secret-3" }]);
    const listened = host.invoke.mock.calls.filter((c) => c[0] === "plugin:event|listen").map((c) => c[1].event);
    expect(listened.sort()).toEqual(["voice-connection", "voice-microphone", "voice-participants"]);
    expect(document.querySelector(".lk-room-container")?.className).toBe(
      "lk-room-container flex flex-1 flex-col p-4 lk-room-container",
    );
    expect(tiles()).toEqual(["⚪"]);
    expect(microphone()).toBeNull();
    expect(leaveButton()).toBeDisabled();
    expect(localStorage.getItem(USER_CHOICES_KEY)).toBe(FIRST_CHOICES);
    expect(document.body.textContent).not.toContain("secret-3");
  });

  it("shows who is in the room and who speaks, with the microphone toggle once allowed", async () => {
    await joined();
    expect(tiles()).toEqual(["⚪Алиса"]);
    expect(microphone()).toHaveAttribute("aria-pressed", "true");
    expect(microphone()).toHaveAttribute("data-lk-source", "microphone");
    expect(leaveButton()).toBeEnabled();
    act(() =>
      host.emitTo("voice-participants", {
        participants: [
          { identity: "alice", name: "Алиса", speaking: false },
          { identity: "bob", name: "", speaking: true },
        ],
      }),
    );
    expect(tiles()).toEqual(["⚪Алиса", "🟢bob"]);
    // A participant whose audio the host cannot receive says so on its tile, and stops saying it once heard.
    act(() =>
      host.emitTo("voice-participants", {
        participants: [
          { identity: "alice", name: "Алиса", speaking: false },
          { identity: "bob", name: "", speaking: true },
          { identity: "carol", name: "Carol", speaking: false, unheard: true },
        ],
      }),
    );
    expect(tiles()).toEqual(["⚪Алиса", "🟢bob", `⚪Carol${UNHEARD_SHORT_TEXT}`]);
    expect(screen.getByRole("img", { name: UNHEARD_TEXT })).toHaveAttribute("title", UNHEARD_TEXT);
    expect(screen.getByText(unheardCountText(1))).toBeInTheDocument();
    act(() =>
      host.emitTo("voice-participants", {
        participants: [
          { identity: "alice", name: "Алиса", speaking: false },
          { identity: "carol", name: "Carol", speaking: false },
        ],
      }),
    );
    expect(tiles()).toEqual(["⚪Алиса", "⚪Carol"]);
    expect(screen.queryByText(unheardCountText(1))).toBeNull();
  });

  it("switches the microphone, stores the choice, and the failed switch leaves the toggle as it was", async () => {
    await joined();
    fireEvent.click(microphone()!);
    await waitFor(() => expect(JSON.parse(localStorage.getItem(USER_CHOICES_KEY)!).audioEnabled).toBe(false));
    expect(voiceCalls().at(-1)).toEqual(["plugin:voice|set_microphone", { enabled: false }]);
    act(() => host.emitTo("voice-microphone", { enabled: false, allowed: true, pending: false, deviceId: "default" }));
    expect(microphone()).toHaveAttribute("aria-pressed", "false");

    host.answer("plugin:voice|set_microphone", () => Promise.reject("no audio input"));
    fireEvent.click(microphone()!);
    await waitFor(() => expect(microphone()).toBeEnabled());
    expect(microphone()).toHaveAttribute("aria-pressed", "false");
    expect(JSON.parse(localStorage.getItem(USER_CHOICES_KEY)!).audioEnabled).toBe(false);
  });

  it("lists the inputs in the device menu and stores the picked one once it is active", async () => {
    await joined();
    const menuButton = document.querySelector<HTMLButtonElement>(".lk-button-menu")!;
    fireEvent.click(menuButton);
    await screen.findByRole("button", { name: "Test tone 880 Hz" });
    expect(document.querySelector<HTMLElement>(".lk-device-menu")!.style.visibility).toBe("visible");
    fireEvent.click(screen.getByRole("button", { name: "Test tone 880 Hz" }));
    await waitFor(() =>
      expect(document.querySelector<HTMLElement>(".lk-device-menu")!.style.visibility).toBe("hidden"),
    );
    expect(voiceCalls().at(-1)).toEqual(["plugin:voice|pick_input", { deviceId: "tone-880" }]);
    act(() => host.emitTo("voice-microphone", { enabled: true, allowed: true, pending: false, deviceId: "tone-880" }));
    expect(JSON.parse(localStorage.getItem(USER_CHOICES_KEY)!).audioDeviceId).toBe("tone-880");
    expect(document.querySelector("li#tone-880")).toHaveAttribute("data-lk-active", "true");
  });

  // What the host reports when a room ends, left or lost: the end of the connection first, then what is left.
  const roomEnds = () =>
    act(() => {
      host.emitTo("voice-connection", { state: "disconnected" });
      host.emitTo("voice-participants", { participants: [{ identity: "alice", name: "Алиса", speaking: false }] });
      host.emitTo("voice-microphone", { enabled: false, allowed: false, pending: false, deviceId: "default" });
    });

  it.each([
    ["Leave is pressed", true],
    ["the connection is lost", false],
  ])("after %s the room screen keeps the user's tile and the microphone toggle, off", async (_, pressLeave) => {
    await joined();
    if (pressLeave) {
      fireEvent.click(leaveButton());
      await waitFor(() => expect(voiceCalls().at(-1)?.[0]).toBe("plugin:voice|leave"));
    }
    roomEnds();
    expect(leaveButton()).toBeDisabled();
    expect(tiles()).toEqual(["⚪Алиса"]);
    expect(microphone()).toHaveAttribute("aria-pressed", "false");
    expect(microphone()).toHaveAttribute("data-lk-enabled", "false");
  });

  it("a join that never connects shows no microphone toggle", async () => {
    render(<VoiceChannelView api={api} channel={lounge} />);
    await waitFor(() => expect(voiceCalls().map((c) => c[0])).toContain("plugin:voice|join"));
    act(() => {
      host.emitTo("voice-connection", { state: "connecting" });
      host.emitTo("voice-microphone", { enabled: false, allowed: false, pending: false, deviceId: "" });
      host.emitTo("voice-connection", { state: "disconnected" });
      host.emitTo("voice-participants", { participants: [{ identity: "", name: "", speaking: false }] });
      host.emitTo("voice-microphone", { enabled: false, allowed: false, pending: false, deviceId: "" });
    });
    expect(leaveButton()).toBeDisabled();
    expect(microphone()).toBeNull();
  });

  it("a grant the server takes back in the room stays taken back after the room ends", async () => {
    await joined();
    act(() => host.emitTo("voice-microphone", { enabled: false, allowed: false, pending: false, deviceId: "default" }));
    expect(microphone()).toBeNull();
    roomEnds();
    expect(microphone()).toBeNull();
  });

  it("unmounting leaves the room and releases the listeners", async () => {
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    await waitFor(() => expect(voiceCalls().map((c) => c[0])).toContain("plugin:voice|join"));
    const listening = host.callbackCount();
    view.unmount();
    await waitFor(() => expect(voiceCalls().at(-1)?.[0]).toBe("plugin:voice|leave"));
    await waitFor(() => expect(host.callbackCount()).toBe(listening - 3));
  });

  it("does not join without an address and token", async () => {
    const backend = installFakeFetch();
    backend.on(TOKEN_ROUTE, { body: { room_name: "channel-3" } });
    render(<VoiceChannelView api={api} channel={lounge} />);
    await screen.findByText("Room: channel-3");
    await waitFor(() => expect(host.callbackCount()).toBeGreaterThanOrEqual(3));
    expect(voiceCalls().map((c) => c[0])).not.toContain("plugin:voice|join");
    expect(leaveButton()).toBeDisabled();
  });
});
