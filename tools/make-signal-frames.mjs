// Writes tests/unit/fixtures/signal-frames.json: known-answer frames of the media server's signalling,
// made by the protocol package the tests pin (@livekit/protocol, installed by tests/package.json), so the
// host's own codec is held against an encoder and a decoder it shares nothing with.
//
//   node tools/make-signal-frames.mjs          writes the fixture (run after `npm ci` in tests/)
//   node tools/make-signal-frames.mjs --check  writes nothing; fails when the committed fixture differs
//
// The fixture holds two lists. "server": frames the server sends, each with what the package reads from
// those bytes, narrowed to what the client keeps ("expect"; null when the bytes are no well-formed frame).
// "client": frames the client writes, each named by the client's encoder and its arguments, with the
// bytes the package writes for the same message. The package writes fields in field-number order and
// leaves out fields at their default, as the client does, so the client's bytes must equal these.
// Regenerate after upgrading the package in tests/package.json, and review the diff: a change there is a
// change of the protocol the client speaks.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const output = path.join(root, "tests/unit/fixtures/signal-frames.json");
const fromTests = createRequire(path.join(root, "tests/package.json"));
const protocolEntry = fromTests.resolve("@livekit/protocol");
// The wire runtime the package itself runs on, for the frames no well-behaved encoder would write.
const runtimeEntry = createRequire(protocolEntry).resolve("@bufbuild/protobuf");
const lk = await import(pathToFileURL(protocolEntry).href);
const { BinaryWriter, WireType } = await import(pathToFileURL(runtimeEntry).href);
const protocolVersion = JSON.parse(
  readFileSync(path.join(path.dirname(protocolEntry), "../package.json"), "utf8"),
).version;

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const fromHex = (text) => new Uint8Array(Buffer.from(text, "hex"));
const signal = (kind, value) => new lk.SignalResponse({ message: { case: kind, value } }).toBinary();
const request = (kind, value) => new lk.SignalRequest({ message: { case: kind, value } }).toBinary();
// Raw fields, written with the package's own wire writer.
const raw = (write) => {
  const w = new BinaryWriter();
  write(w);
  return w.finish();
};
const concat = (...parts) => new Uint8Array(Buffer.concat(parts.map((p) => Buffer.from(p))));
// Fields a later protocol revision may add: the client must step over them.
const withUnknown = (message, fields) => {
  const bin = message.getType().runtime.bin;
  for (const [no, wireType, write] of fields) bin.onUnknownField(message, no, wireType, raw(write));
  return message;
};

// ---- realistic values ----

const OFFER_SDP = [
  "v=0",
  "o=- 4215775240449105457 2 IN IP4 127.0.0.1",
  "s=-",
  "t=0 0",
  "a=group:BUNDLE 0",
  "a=extmap-allow-mixed",
  "a=msid-semantic: WMS",
  "m=audio 9 UDP/TLS/RTP/SAVPF 111",
  "c=IN IP4 0.0.0.0",
  "a=rtcp:9 IN IP4 0.0.0.0",
  "a=ice-ufrag:Xk3f",
  "a=ice-pwd:y6Qh8pUu2m0c3m9b7Jr2wJqS",
  "a=ice-options:trickle",
  "a=fingerprint:sha-256 9C:3B:0E:41:7D:93:2A:55:1F:6E:08:C4:AB:90:12:7E:5D:33:C1:48:26:F0:9A:BE:71:04:DD:62:8F:17:E3:05",
  "a=setup:actpass",
  "a=mid:0",
  "a=sendrecv",
  "a=msid:- TR_microphone",
  "a=rtcp-mux",
  "a=rtpmap:111 opus/48000/2",
  "a=fmtp:111 minptime=10;useinbandfec=1",
  "",
].join("\r\n");
const ANSWER_SDP = OFFER_SDP.replace("a=setup:actpass", "a=setup:active")
  .replace("a=sendrecv", "a=recvonly")
  .replace("4215775240449105457", "7788123499");
const CANDIDATE = JSON.stringify({
  candidate: "candidate:1467250027 1 udp 2122260223 192.0.2.10 46243 typ host generation 0",
  sdpMid: "0",
  sdpMLineIndex: 0,
  usernameFragment: "Xk3f",
});

const allowAll = new lk.ParticipantPermission({ canSubscribe: true, canPublish: true, canPublishData: true });
const alice = new lk.ParticipantInfo({
  sid: "PA_aZ8kq2",
  identity: "alice",
  name: "Алиса",
  state: lk.ParticipantInfo_State.ACTIVE,
  metadata: '{"avatar":"a1"}',
  joinedAt: 1734567890n,
  joinedAtMs: 1734567890123n,
  version: 3,
  region: "eu-north",
  permission: new lk.ParticipantPermission({
    canSubscribe: true,
    canPublish: true,
    canPublishData: true,
    canPublishSources: [lk.TrackSource.CAMERA, lk.TrackSource.MICROPHONE],
    canUpdateMetadata: true,
  }),
  isPublisher: true,
  attributes: { team: "core", язык: "ru" },
  kindDetails: [lk.ParticipantInfo_KindDetail.FORWARDED, lk.ParticipantInfo_KindDetail.BRIDGE_RTSP],
});
const bobTrack = new lk.TrackInfo({
  sid: "TR_AMbob1",
  type: lk.TrackType.AUDIO,
  name: "microphone",
  source: lk.TrackSource.MICROPHONE,
  mimeType: "audio/opus",
  mid: "1",
  stream: "camera",
  audioFeatures: [lk.AudioTrackFeature.TF_STEREO, lk.AudioTrackFeature.TF_NO_DTX],
});
const bob = new lk.ParticipantInfo({
  sid: "PA_b0b",
  identity: "bob",
  state: lk.ParticipantInfo_State.JOINED,
  tracks: [bobTrack],
  joinedAt: 1734567000n,
  permission: new lk.ParticipantPermission({ canSubscribe: true }),
});
const carol = new lk.ParticipantInfo({
  sid: "PA_c4r0l",
  identity: "carol",
  name: "Carol",
  state: lk.ParticipantInfo_State.DISCONNECTED,
  disconnectReason: lk.DisconnectReason.CLIENT_INITIATED,
  permission: allowAll,
});
// A grant for the camera and the screen only: no microphone.
const dave = new lk.ParticipantInfo({
  sid: "PA_d4ve",
  identity: "dave",
  name: "",
  state: lk.ParticipantInfo_State.ACTIVE,
  kind: lk.ParticipantInfo_Kind.AGENT,
  permission: new lk.ParticipantPermission({
    canPublish: true,
    canPublishSources: [lk.TrackSource.CAMERA, lk.TrackSource.SCREEN_SHARE, lk.TrackSource.SCREEN_SHARE_AUDIO],
  }),
});

const fullJoin = new lk.JoinResponse({
  room: new lk.Room({
    sid: "RM_Yx2pQ",
    name: "channel-3",
    emptyTimeout: 300,
    departureTimeout: 20,
    maxParticipants: 50,
    creationTime: 1734567000n,
    creationTimeMs: 1734567000456n,
    turnPassword: "room-turn-pw",
    enabledCodecs: [new lk.Codec({ mime: "audio/opus" }), new lk.Codec({ mime: "audio/red" })],
    metadata: "{}",
    numParticipants: 3,
    version: new lk.TimedVersion({ unixMicro: 1734567000456789n, ticks: 2 }),
  }),
  participant: alice,
  otherParticipants: [bob, carol],
  serverVersion: "1.9.1",
  iceServers: [
    new lk.ICEServer({ urls: ["stun:stun.example.org:3478"] }),
    new lk.ICEServer({
      urls: ["turn:turn.example.org:3478?transport=udp", "turns:turn.example.org:443?transport=tcp"],
      username: "1734570000:PA_aZ8kq2",
      credential: "c2VjcmV0LWNyZWRlbnRpYWw=",
    }),
  ],
  subscriberPrimary: false,
  alternativeUrl: "wss://other.example.org",
  clientConfiguration: new lk.ClientConfiguration({ forceRelay: lk.ClientConfigSetting.DISABLED }),
  serverRegion: "eu-north",
  pingTimeout: 15,
  pingInterval: 5,
  serverInfo: new lk.ServerInfo({
    edition: lk.ServerInfo_Edition.Standard,
    version: "1.9.1",
    protocol: 16,
    region: "eu-north",
    nodeId: "ND_7c1",
  }),
  sifTrailer: new Uint8Array([0x00, 0xff, 0x10, 0x80]),
  enabledPublishCodecs: [new lk.Codec({ mime: "audio/opus", fmtpLine: "minptime=10;useinbandfec=1" })],
  fastPublish: true,
});

// ---- frames the server sends ----

// An unpacked repeated enum: one field per value, as older encoders write it.
const unpackedGrant = raw((w) =>
  w
    .tag(2, WireType.Varint)
    .bool(true)
    .tag(9, WireType.Varint)
    .int32(lk.TrackSource.CAMERA)
    .tag(9, WireType.Varint)
    .int32(lk.TrackSource.MICROPHONE),
);
// Both forms in one message, which a reader must join.
const mixedGrant = raw((w) =>
  w
    .tag(2, WireType.Varint)
    .bool(true)
    .tag(9, WireType.LengthDelimited)
    .bytes(raw((p) => p.int32(lk.TrackSource.CAMERA)))
    .tag(9, WireType.Varint)
    .int32(lk.TrackSource.MICROPHONE),
);
const joinWithGrant = (grant) =>
  raw((w) =>
    w
      .tag(1, WireType.LengthDelimited)
      .bytes(
        raw((j) =>
          j
            .tag(2, WireType.LengthDelimited)
            .bytes(
              raw((p) =>
                p
                  .tag(1, WireType.LengthDelimited)
                  .string("PA_1")
                  .tag(2, WireType.LengthDelimited)
                  .string("alice")
                  .tag(11, WireType.LengthDelimited)
                  .bytes(grant)
                  .tag(9, WireType.LengthDelimited)
                  .string("Alice"),
              ),
            ),
        ),
      ),
  );

const truncate = (bytes, keep) => bytes.subarray(0, keep);

const serverFrames = [
  {
    name: "join: the full response of a current server, most of it unknown to the client",
    bytes: signal("join", fullJoin),
  },
  {
    name: "join: the participant alone, no grant, no pings, no ICE servers",
    bytes: signal("join", new lk.JoinResponse({ participant: new lk.ParticipantInfo({ sid: "PA_1", identity: "u" }) })),
  },
  {
    name: "join: negative ping settings arrive as ten-byte varints",
    bytes: signal("join", new lk.JoinResponse({ participant: bob, pingTimeout: -1, pingInterval: -2147483648 })),
  },
  {
    name: "join: fields of a later revision in every message, at the largest field number too",
    bytes: concat(
      signal(
        "join",
        withUnknown(
          new lk.JoinResponse({
            room: withUnknown(new lk.Room({ name: "room" }), [[40, WireType.Bit32, (w) => w.fixed32(7)]]),
            participant: withUnknown(alice.clone(), [
              [100, WireType.Bit64, (w) => w.fixed64(0x0102030405060708n)],
              [101, WireType.LengthDelimited, (w) => w.bytes(new Uint8Array([0x0a, 0x02, 0x08, 0x01]))],
              [102, WireType.Varint, (w) => w.uint64(18446744073709551615n)],
            ]),
            iceServers: [
              withUnknown(new lk.ICEServer({ urls: ["stun:s:1"] }), [[9, WireType.Varint, (w) => w.int32(1)]]),
            ],
            pingInterval: 10,
          }),
          [[1000, WireType.Bit32, (w) => w.float(1.5)]],
        ),
      ),
      raw((w) => w.tag(536870911, WireType.Varint).uint64(1n)),
    ),
  },
  { name: "join: microphone granted in unpacked form", bytes: joinWithGrant(unpackedGrant) },
  { name: "join: camera packed, microphone unpacked, in one grant", bytes: joinWithGrant(mixedGrant) },
  {
    name: "answer: a full SDP, with the map of mids a current server adds",
    bytes: signal(
      "answer",
      new lk.SessionDescription({ type: "answer", sdp: ANSWER_SDP, id: 1, midToTrackId: { 0: "TR_AMbob1" } }),
    ),
  },
  {
    name: "offer: the largest offer id",
    bytes: signal("offer", new lk.SessionDescription({ type: "offer", sdp: OFFER_SDP, id: 4294967295 })),
  },
  { name: "offer: empty", bytes: signal("offer", new lk.SessionDescription()) },
  {
    name: "trickle: for the subscriber, the last one",
    bytes: signal(
      "trickle",
      new lk.TrickleRequest({ candidateInit: CANDIDATE, target: lk.SignalTarget.SUBSCRIBER, final: true }),
    ),
  },
  {
    name: "trickle: for the publisher, the target left out at its default",
    bytes: signal("trickle", new lk.TrickleRequest({ candidateInit: CANDIDATE, target: lk.SignalTarget.PUBLISHER })),
  },
  {
    name: "update: joined, left, and one granted everything but the microphone",
    bytes: signal("update", new lk.ParticipantUpdate({ participants: [bob, carol, dave] })),
  },
  { name: "update: empty", bytes: signal("update", new lk.ParticipantUpdate()) },
  {
    name: "track published: the microphone, with the whole track record",
    bytes: signal(
      "trackPublished",
      new lk.TrackPublishedResponse({
        cid: "TR_microphone",
        track: new lk.TrackInfo({
          sid: "TR_AMa1ic3",
          type: lk.TrackType.AUDIO,
          name: "microphone",
          source: lk.TrackSource.MICROPHONE,
          mimeType: "audio/opus",
          mid: "0",
          version: new lk.TimedVersion({ unixMicro: 1734567890123456n, ticks: 1 }),
          backupCodecPolicy: lk.BackupCodecPolicy.SIMULCAST,
        }),
      }),
    ),
  },
  {
    name: "leave: the server shuts down and asks for a reconnect",
    bytes: signal(
      "leave",
      new lk.LeaveRequest({
        canReconnect: true,
        reason: lk.DisconnectReason.SERVER_SHUTDOWN,
        action: lk.LeaveRequest_Action.RECONNECT,
        regions: new lk.RegionSettings({
          regions: [new lk.RegionInfo({ region: "eu-west", url: "wss://west.example.org", distance: 1200n })],
        }),
      }),
    ),
  },
  { name: "leave: empty", bytes: signal("leave", new lk.LeaveRequest()) },
  {
    name: "speakers changed: one loud, one gone quiet at level zero",
    bytes: signal(
      "speakersChanged",
      new lk.SpeakersChanged({
        speakers: [
          new lk.SpeakerInfo({ sid: "PA_b0b", level: 0.9, active: true }),
          new lk.SpeakerInfo({ sid: "PA_aZ8kq2", level: 0, active: false }),
          new lk.SpeakerInfo({ sid: "PA_d4ve", level: 3.4028234663852886e38, active: true }),
        ],
      }),
    ),
  },
  {
    name: "media sections: audio and video",
    bytes: signal("mediaSectionsRequirement", new lk.MediaSectionsRequirement({ numAudios: 2, numVideos: 1 })),
  },
  {
    name: "media sections: the largest count",
    bytes: signal("mediaSectionsRequirement", new lk.MediaSectionsRequirement({ numAudios: 4294967295 })),
  },
  { name: "media sections: empty", bytes: signal("mediaSectionsRequirement", new lk.MediaSectionsRequirement()) },
  { name: "pong: a clock in milliseconds", bytes: signal("pong", 1734567890123n) },
  // A oneof member at its default is still written: its presence is the message.
  { name: "pong: zero", bytes: signal("pong", 0n) },
  { name: "pong: negative", bytes: signal("pong", -1n) },
  { name: "an empty frame", bytes: new Uint8Array() },
  // A message may arrive in parts: the same member of the frame twice is one message, merged.
  {
    name: "join: in two parts, which make one response",
    bytes: concat(
      signal(
        "join",
        new lk.JoinResponse({
          room: new lk.Room({ name: "channel-3" }),
          participant: new lk.ParticipantInfo({
            sid: "PA_1",
            permission: new lk.ParticipantPermission({ canPublish: true }),
          }),
          otherParticipants: [bob],
          pingTimeout: 15,
        }),
      ),
      signal(
        "join",
        new lk.JoinResponse({
          participant: new lk.ParticipantInfo({
            identity: "alice",
            permission: new lk.ParticipantPermission({ canPublishSources: [lk.TrackSource.MICROPHONE] }),
          }),
          otherParticipants: [carol],
          pingInterval: 5,
        }),
      ),
    ),
  },
  {
    name: "update: in two parts, which make one list",
    bytes: concat(
      signal("update", new lk.ParticipantUpdate({ participants: [bob] })),
      signal("update", new lk.ParticipantUpdate({ participants: [dave] })),
    ),
  },
  {
    name: "a join, then a pong in the same frame: the last member stands",
    bytes: concat(signal("join", new lk.JoinResponse({ pingInterval: 5 })), signal("pong", 7n)),
  },
  {
    name: "ignored: the server mutes the client's track",
    bytes: signal("mute", new lk.MuteTrackRequest({ sid: "TR_AMa1ic3", muted: true })),
  },
  {
    name: "ignored: room update",
    bytes: signal("roomUpdate", new lk.RoomUpdate({ room: new lk.Room({ name: "channel-3", numParticipants: 2 }) })),
  },
  {
    name: "ignored: connection quality",
    bytes: signal(
      "connectionQuality",
      new lk.ConnectionQualityUpdate({
        updates: [
          new lk.ConnectionQualityInfo({
            participantSid: "PA_b0b",
            quality: lk.ConnectionQuality.EXCELLENT,
            score: 4.5,
          }),
        ],
      }),
    ),
  },
  { name: "ignored: refresh token", bytes: signal("refreshToken", "eyJhbGciOiJIUzI1NiJ9.e30.sig") },
  {
    name: "ignored: the newer pong",
    bytes: signal("pongResp", new lk.Pong({ lastPingTimestamp: 1734567890000n, timestamp: 1734567890123n })),
  },
  {
    name: "ignored: a message of a later revision",
    bytes: raw((w) => w.tag(99, WireType.LengthDelimited).bytes(fromHex("0a0378797a"))),
  },
  // Malformed: the package refuses each of these, and so must the client.
  { name: "malformed: a join cut short", bytes: truncate(signal("join", fullJoin), 200) },
  {
    name: "malformed: a packed grant that ends inside a value, the participant going on after it",
    bytes: joinWithGrant(fromHex("10014a0182")),
  },
  {
    name: "malformed: a packed grant that ends inside a value at the end of the frame",
    bytes: raw((w) =>
      w
        .tag(1, WireType.LengthDelimited)
        .bytes(
          raw((j) =>
            j
              .tag(2, WireType.LengthDelimited)
              .bytes(raw((p) => p.tag(11, WireType.LengthDelimited).bytes(fromHex("10014a0182")))),
          ),
        ),
    ),
  },
  { name: "malformed: a pong whose varint never ends", bytes: fromHex("9001ffffffff") },
  { name: "malformed: a varint of eleven bytes", bytes: fromHex("9001ffffffffffffffffffff01") },
  { name: "malformed: field number zero", bytes: fromHex("0200") },
  { name: "malformed: a length past the end", bytes: fromHex("12050a03") },
];

// What the client keeps of a server frame, as the package reads it.
const participantView = (p) => ({
  sid: p.sid,
  identity: p.identity,
  name: p.name,
  state: p.state,
  can_publish: p.permission?.canPublish ?? false,
  can_publish_sources: p.permission?.canPublishSources ?? [],
  audio_tracks: p.tracks.filter((t) => t.type === lk.TrackType.AUDIO).map((t) => t.sid),
});
const descriptionView = (d) => ({ type: d.type, sdp: d.sdp, id: d.id });
const views = {
  join: (j) => ({
    room_name: j.room?.name ?? "",
    participant: participantView(j.participant ?? new lk.ParticipantInfo()),
    other_participants: j.otherParticipants.map(participantView),
    ping_timeout: j.pingTimeout,
    ping_interval: j.pingInterval,
    ice_servers: j.iceServers.map((s) => ({ urls: s.urls, username: s.username, credential: s.credential })),
  }),
  answer: descriptionView,
  offer: descriptionView,
  trickle: (t) => ({ candidate_init: t.candidateInit, target: t.target }),
  update: (u) => ({ participants: u.participants.map(participantView) }),
  trackPublished: (t) => ({ cid: t.cid, track_sid: t.track?.sid ?? "" }),
  leave: (l) => ({ can_reconnect: l.canReconnect }),
  speakersChanged: (s) => ({ speakers: s.speakers.map((k) => ({ sid: k.sid, level: k.level, active: k.active })) }),
  mediaSectionsRequirement: (m) => ({ audios: m.numAudios, videos: m.numVideos }),
  // 64-bit values as text: JSON numbers lose them past 2^53.
  pong: (p) => ({ timestamp: String(p) }),
};
const kindNames = {
  trackPublished: "track_published",
  speakersChanged: "speakers_changed",
  mediaSectionsRequirement: "media_sections",
};

function expectedOf(frame) {
  let decoded;
  try {
    decoded = lk.SignalResponse.fromBinary(frame.bytes);
  } catch {
    if (!frame.name.startsWith("malformed:")) throw new Error(`the package cannot read "${frame.name}"`);
    return null;
  }
  if (frame.name.startsWith("malformed:")) throw new Error(`the package reads "${frame.name}"`);
  const { case: kind, value } = decoded.message;
  const view = views[kind];
  if (!view) {
    if (kind !== undefined && !frame.name.startsWith("ignored:")) throw new Error(`no view of ${kind}`);
    return { kind: "other" };
  }
  const name = kindNames[kind] ?? kind;
  return { kind: name, [name]: view(value) };
}

// ---- frames the client writes ----

const CLIENT_VERSION = "3.14.15-rc.2+build.7";
const joinParam = (sdp, id, version) => {
  const join = new lk.JoinRequest({
    clientInfo: new lk.ClientInfo({ sdk: lk.ClientInfo_SDK.CPP, version, protocol: 16, os: "linux" }),
    connectionSettings: new lk.ConnectionSettings({ autoSubscribe: true }),
    publisherOffer: new lk.SessionDescription({ type: "offer", sdp, id }),
  });
  const wrapped = new lk.WrappedJoinRequest({
    compression: lk.WrappedJoinRequest_Compression.NONE,
    joinRequest: join.toBinary(),
  });
  return Buffer.from(wrapped.toBinary()).toString("base64url");
};

const clientFrames = [
  {
    name: "join request: the first offer and the program's version",
    encode: "join_request_param",
    args: { sdp: OFFER_SDP, id: 1, version: CLIENT_VERSION },
    param: joinParam(OFFER_SDP, 1, CLIENT_VERSION),
  },
  {
    name: "join request: a build that names no version",
    encode: "join_request_param",
    args: { sdp: "v=0\r\n", id: 1, version: "" },
    param: joinParam("v=0\r\n", 1, ""),
  },
  {
    name: "offer",
    encode: "offer",
    args: { sdp: OFFER_SDP, id: 2 },
    bytes: request("offer", new lk.SessionDescription({ type: "offer", sdp: OFFER_SDP, id: 2 })),
  },
  {
    name: "answer to the server's offer of the largest id",
    encode: "answer",
    args: { sdp: ANSWER_SDP, id: 4294967295 },
    bytes: request("answer", new lk.SessionDescription({ type: "answer", sdp: ANSWER_SDP, id: 4294967295 })),
  },
  {
    name: "trickle: a candidate for the publisher, whose target is the default",
    encode: "trickle",
    args: { candidate_init: CANDIDATE, target: lk.SignalTarget.PUBLISHER },
    bytes: request("trickle", new lk.TrickleRequest({ candidateInit: CANDIDATE, target: lk.SignalTarget.PUBLISHER })),
  },
  {
    name: "trickle: a candidate for the subscriber",
    encode: "trickle",
    args: { candidate_init: CANDIDATE, target: lk.SignalTarget.SUBSCRIBER },
    bytes: request("trickle", new lk.TrickleRequest({ candidateInit: CANDIDATE, target: lk.SignalTarget.SUBSCRIBER })),
  },
  ...[false, true].map((muted) => ({
    name: `add track: the microphone${muted ? ", muted" : ""}`,
    encode: "add_microphone",
    args: { cid: "TR_microphone", muted },
    bytes: request(
      "addTrack",
      new lk.AddTrackRequest({
        cid: "TR_microphone",
        name: "microphone",
        type: lk.TrackType.AUDIO,
        muted,
        source: lk.TrackSource.MICROPHONE,
      }),
    ),
  })),
  ...[true, false].map((muted) => ({
    name: muted ? "mute" : "unmute",
    encode: "mute",
    args: { track_sid: "TR_AMa1ic3", muted },
    bytes: request("mute", new lk.MuteTrackRequest({ sid: "TR_AMa1ic3", muted })),
  })),
  {
    name: "leave",
    encode: "leave",
    args: {},
    bytes: request(
      "leave",
      new lk.LeaveRequest({
        canReconnect: false,
        reason: lk.DisconnectReason.CLIENT_INITIATED,
        action: lk.LeaveRequest_Action.DISCONNECT,
      }),
    ),
  },
  ...[1734567890123n, 0n].map((millis) => ({
    name: `ping at ${millis}`,
    encode: "ping",
    args: { millis: String(millis) },
    bytes: request("ping", millis),
  })),
];

const fixture = {
  comment: `Made by tools/make-signal-frames.mjs from @livekit/protocol ${protocolVersion}; do not edit by hand.`,
  server: serverFrames.map((f) => ({ name: f.name, frame: hex(f.bytes), expect: expectedOf(f) })),
  client: clientFrames.map(({ name, encode, args, bytes, param }) =>
    param !== undefined ? { name, encode, args, param } : { name, encode, args, frame: hex(bytes) },
  ),
};
const text = JSON.stringify(fixture, null, 2) + "\n";

if (process.argv.includes("--check")) {
  let committed = "";
  try {
    committed = readFileSync(output, "utf8");
  } catch {
    // missing: reported below
  }
  if (committed !== text) {
    console.error(
      `${path.relative(root, output)} is not what the package gives; run: node tools/make-signal-frames.mjs`,
    );
    process.exit(1);
  }
  console.log(`${path.relative(root, output)} matches @livekit/protocol ${protocolVersion}`);
} else {
  writeFileSync(output, text);
  console.log(
    `wrote ${path.relative(root, output)} (${fixture.server.length} server and ${fixture.client.length} client frames)`,
  );
}
