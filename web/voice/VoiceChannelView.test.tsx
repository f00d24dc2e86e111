import { act, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient, API_UNAVAILABLE_TEXT } from "../api";
import type { Channel } from "../api";
import { installFakeFetch, pending } from "../api/testing";
import type { FakeFetch, FakeFetchAnswer } from "../api/testing";
import { BrowserVoiceRoom } from "./browser/BrowserVoiceRoom";
import { VoiceChannelView } from "./VoiceChannelView";
import { VoiceParticipantList } from "./VoiceParticipantList";

// The media components stand in as records: which props each room container got, how often one mounted
// and unmounted; the room they offer holds the participants a test gives it, the first as the user's own.
interface FakeParticipant {
  identity: string;
  name?: string;
  isSpeaking: boolean;
}
const media = vi.hoisted(() => ({
  rooms: [] as Record<string, unknown>[],
  mounts: 0,
  unmounts: 0,
  controlBars: [] as Record<string, unknown>[],
  room: null as unknown,
}));

/** A room with these participants, the first the user's own; it never changes on its own. */
function roomOf(participants: FakeParticipant[]) {
  const [own, ...others] = participants;
  return {
    localParticipant: own,
    remoteParticipants: new Map(others.map((p) => [p.identity, { ...p, audioTrackPublications: new Map() }])),
    on: () => undefined,
    off: () => undefined,
  };
}

vi.mock("@livekit/components-react", () => ({
  setLogLevel: () => undefined,
  LiveKitRoom: ({ children, ...props }: { children: ReactNode } & Record<string, unknown>) => {
    media.rooms.push(props);
    useEffect(() => {
      media.mounts += 1;
      return () => {
        media.unmounts += 1;
      };
    }, []);
    return (
      <div data-testid="room" className={String(props.className)}>
        {children}
      </div>
    );
  },
  AudioTrack: () => null,
  ControlBar: (props: Record<string, unknown>) => {
    media.controlBars.push(props);
    return <div data-testid="control-bar" />;
  },
  useRoomContext: () => media.room,
}));

const TOKEN_ROUTE = "POST /api/voice/rtc/token";
const lounge: Channel = { id: 3, name: "Lounge", type: "voice" };
const review: Channel = { id: 5, name: "Review room", type: "voice" };
const tokenFor = (channel: Channel) => ({
  url: "ws://media.test:7880",
  token: `secret-${channel.id}`,
  room_name: `channel-${channel.id}`,
});

let backend: FakeFetch;
let api: ApiClient;

beforeEach(() => {
  media.rooms = [];
  media.mounts = 0;
  media.unmounts = 0;
  media.controlBars = [];
  media.room = roomOf([{ identity: "", name: "", isSpeaking: false }]);
  backend = installFakeFetch();
  api = new ApiClient({ baseUrl: "http://backend.test", getToken: () => "session" });
});

/** Answers the token route per channel id, in the order the test settles them. */
function answerPerChannel(answers: Record<number, FakeFetchAnswer>) {
  vi.mocked(fetch).mockImplementation(async (input, init) => {
    const { channel_id } = JSON.parse(String(init?.body)) as { channel_id: number };
    backend.requests.push({
      method: "POST",
      path: new URL(String(input)).pathname,
      body: { channel_id },
      authorization: null,
    });
    const answer = await answers[channel_id];
    if (answer && "fail" in answer) throw answer.fail;
    const text = answer?.raw ?? JSON.stringify(answer?.body);
    return {
      status: answer?.status ?? 200,
      headers: new Headers({ "content-type": "application/json" }),
      text: async () => text,
    } as Response;
  });
}

const messageLine = () => document.querySelector("p.max-w-md");
const hint = () => screen.queryByText("Set LIVEKIT_URL, LIVEKIT_API_KEY, and LIVEKIT_API_SECRET in .env");

describe("VoiceChannelView", () => {
  it("shows the loading screen first, then joins the room with the token as it came", async () => {
    backend.on(TOKEN_ROUTE, { body: tokenFor(lounge) });
    render(<VoiceChannelView api={api} channel={lounge} />);
    expect(screen.getByText("Connecting to voice…")).toHaveClass("flex-1", "text-slate-400");

    const room = await screen.findByTestId("room");
    expect(backend.calls(TOKEN_ROUTE).map((r) => r.body)).toEqual([{ channel_id: 3 }]);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(/^🎤 Lounge$/);
    expect(screen.getByText(/^Room: /)).toHaveTextContent(/^Room: channel-3$/);
    expect(media.rooms.at(-1)).toMatchObject({
      serverUrl: "ws://media.test:7880",
      token: "secret-3",
      connect: true,
      audio: true,
      video: false,
      className: "lk-room-container flex flex-1 flex-col p-4",
    });
    // The room reaches nobody's handlers: a failed join changes nothing on screen.
    expect(Object.keys(media.rooms.at(-1)!).filter((k) => k.startsWith("on"))).toEqual([]);
    expect(media.controlBars.at(-1)).toMatchObject({ controls: { camera: false, screenShare: false } });
    expect((media.controlBars.at(-1)!.controls as Record<string, unknown>).leave).not.toBe(false);

    // The hidden audio, then the line on who is not heard, the scrolling list, then the control bar.
    expect(room.children[0]).toHaveStyle({ display: "none" });
    const parts = Array.from(room.children).map(
      (c) => c.getAttribute("data-testid") ?? c.getAttribute("role") ?? c.className,
    );
    expect(parts.slice(1)).toEqual(["status", "flex-1 overflow-y-auto", "control-bar"]);
    expect(document.body.textContent).not.toContain("secret-3");
  });

  it.each<[string, FakeFetchAnswer, string, boolean]>([
    ["a bare 503", { status: 503, raw: "" }, "HTTP 503", true],
    [
      "an error naming the media server",
      { status: 500, body: { error: "LiveKit is not configured" } },
      "LiveKit is not configured",
      true,
    ],
    [
      "the media server's name in capitals",
      { status: 502, body: { error: "LIVEKIT_URL missing" } },
      "LIVEKIT_URL missing",
      true,
    ],
    [
      "503 inside a longer text",
      { status: 500, body: { error: "media upstream said 503" } },
      "media upstream said 503",
      true,
    ],
    ["a plain refusal", { status: 403, body: { error: "Forbidden" } }, "Forbidden", false],
    [
      "an HTML page, whatever its status",
      { status: 503, raw: "<!DOCTYPE html><p>proxy</p>", contentType: "text/html" },
      API_UNAVAILABLE_TEXT,
      false,
    ],
    ["an error with an empty message", { fail: new Error("") }, "", false],
    ["a network failure", { fail: new TypeError("Failed to fetch") }, "Failed to fetch", false],
    ["a failure that is no error object", { fail: "gone" }, "Voice unavailable", false],
    ["a 204", { status: 204 }, "Could not join voice", false],
    ["an empty 200", { status: 200, raw: "" }, "Could not join voice", false],
    ["a JSON null", { status: 200, raw: "null" }, "Could not join voice", false],
  ])(
    "after %s it shows the unavailable screen with the right message and hint",
    async (_, answer, message, withHint) => {
      backend.on(TOKEN_ROUTE, answer);
      render(<VoiceChannelView api={api} channel={lounge} />);
      await waitFor(() => expect(screen.queryByText("Connecting to voice…")).toBeNull());
      expect(screen.getByText("🎤")).toHaveClass("text-3xl");
      expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(/^Lounge$/);
      expect(messageLine()?.textContent).toBe(message);
      expect(hint() !== null).toBe(withHint);
      expect(media.rooms).toEqual([]);
    },
  );

  it.each([
    ["B answers first", ["b", "a"]],
    ["A answers first", ["a", "b"]],
  ])("switching from A to B before any answer ends in B's room when %s", async (_, order) => {
    const answers = { a: pending(), b: pending() };
    answerPerChannel({ 3: answers.a.promise, 5: answers.b.promise });
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    view.rerender(<VoiceChannelView api={api} channel={review} />);
    for (const which of order) {
      await act(async () => answers[which as "a" | "b"].resolve({ body: tokenFor(which === "a" ? lounge : review) }));
    }
    await screen.findByTestId("room");
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("🎤 Review room");
    expect(screen.getByText(/^Room: /)).toHaveTextContent("Room: channel-5");
    expect(media.rooms.map((r) => r.token)).not.toContain("secret-3");
    expect(media.mounts).toBe(1);
  });

  it("drops a late failure of the previous channel", async () => {
    const late = pending();
    answerPerChannel({ 3: late.promise, 5: { body: tokenFor(review) } });
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    view.rerender(<VoiceChannelView api={api} channel={review} />);
    await screen.findByTestId("room");
    await act(async () => late.resolve({ status: 500, body: { error: "LiveKit exploded" } }));
    expect(screen.queryByText("LiveKit exploded")).toBeNull();
    expect(screen.getByTestId("room")).toBeInTheDocument();
  });

  it("leaves a joined room at once when the channel changes, then joins the new one", async () => {
    const next = pending();
    answerPerChannel({ 3: { body: tokenFor(lounge) }, 5: next.promise });
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    await screen.findByTestId("room");
    view.rerender(<VoiceChannelView api={api} channel={review} />);
    // The very render that sees the new channel drops the room.
    expect(screen.queryByTestId("room")).toBeNull();
    expect(screen.getByText("Connecting to voice…")).toBeInTheDocument();
    expect(media.unmounts).toBe(1);
    await act(async () => next.resolve({ body: tokenFor(review) }));
    expect(media.rooms.at(-1)).toMatchObject({ token: "secret-5" });
    expect(media.mounts).toBe(2);
  });

  it("keeps the room joined when only the channel's name changes, and asks again for a new client", async () => {
    backend.on(TOKEN_ROUTE, { body: tokenFor(lounge) });
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    await screen.findByTestId("room");
    view.rerender(<VoiceChannelView api={api} channel={{ ...lounge, name: "Chill" }} />);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("🎤 Chill");
    expect(media.mounts).toBe(1);
    expect(media.unmounts).toBe(0);
    expect(backend.calls(TOKEN_ROUTE)).toHaveLength(1);

    const otherApi = new ApiClient({ baseUrl: "http://backend.test", getToken: () => "session" });
    view.rerender(<VoiceChannelView api={otherApi} channel={{ ...lounge, name: "Chill" }} />);
    expect(screen.getByText("Connecting to voice…")).toBeInTheDocument();
    // The room's element is in the page before its effects run: on a busy machine the wait can end in
    // between, so it waits for the mount itself.
    await waitFor(() => expect(media.mounts).toBe(2));
    expect(media.unmounts).toBe(1);
    expect(screen.getByTestId("room")).toBeInTheDocument();
    expect(backend.calls(TOKEN_ROUTE)).toHaveLength(2);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["no address and a token that is no text", { room_name: "channel-3", token: 42 }, "Room: channel-3"],
    ["fields of the wrong kinds", { url: ["ws://x"], token: null, room_name: { name: "channel-3" } }, "Room: "],
  ])("shows the room without joining for an answer with %s", async (_, answer, roomLine) => {
    backend.on(TOKEN_ROUTE, { body: answer });
    render(<VoiceChannelView api={api} channel={lounge} />);
    await screen.findByTestId("room");
    expect(screen.getByText(/^Room:/).textContent).toBe(roomLine);
    expect(media.rooms.at(-1)).toMatchObject({ serverUrl: undefined, token: undefined, connect: true });
  });

  it("drops an answer that arrives after the view has gone", async () => {
    const late = pending();
    backend.on(TOKEN_ROUTE, late.promise);
    const errors = vi.spyOn(console, "error");
    const view = render(<VoiceChannelView api={api} channel={lounge} />);
    view.unmount();
    await act(async () => late.resolve({ body: tokenFor(lounge) }));
    expect(media.rooms).toEqual([]);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("VoiceParticipantList", () => {
  it("shows nobody outside a room", () => {
    render(<VoiceParticipantList />);
    expect(document.querySelectorAll(".tarvo-panel")).toHaveLength(0);
  });

  const tiles = () => Array.from(document.querySelectorAll(".tarvo-panel")).map((t) => t.textContent);

  it.each<[string, FakeParticipant[], string[]]>([
    ["the user alone before the connection stands", [{ identity: "", name: "", isSpeaking: false }], ["⚪"]],
    [
      "named, unnamed and speaking participants in the room's order",
      [
        { identity: "alice", name: "Alice", isSpeaking: false },
        { identity: "bob", name: "", isSpeaking: true },
        { identity: "carol", isSpeaking: false },
      ],
      ["⚪Alice", "🟢bob", "⚪carol"],
    ],
  ])("%s", (_, participants, expected) => {
    media.room = roomOf(participants);
    render(
      <BrowserVoiceRoom serverUrl="ws://media.test:7880" token="secret">
        <VoiceParticipantList />
      </BrowserVoiceRoom>,
    );
    expect(tiles()).toEqual(expected);
    expect(document.querySelector(".grid")).toHaveClass("grid-cols-2", "gap-3", "sm:grid-cols-3");
    expect(document.querySelector(".tarvo-panel")).toHaveClass("flex", "gap-2");
  });
});
