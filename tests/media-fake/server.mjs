// A media server fake that the real media client can join: the signalling WebSocket at /rtc/v1 (one peer
// connection per client, offered by the client with its join request), token checks, rooms with their
// participants, and test controls that add a participant without media or with a tone as its microphone (forwarded
// to the clients as a media server forwards a track) and mark participants speaking.
// Run it alone with `node tests/media-fake/server.mjs [--port N] [--key K] [--secret S]`, or import startMediaFake.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createSocket } from "node:dgram";
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";
import {
  ClientConfiguration,
  JoinResponse,
  ParticipantInfo,
  ParticipantInfo_Kind,
  ParticipantInfo_State,
  ParticipantPermission,
  ParticipantUpdate,
  Room,
  ServerInfo,
  ServerInfo_Edition,
  SpeakerInfo,
  SpeakersChanged,
  TrackInfo,
  TrackSource,
  TrackType,
} from "@livekit/protocol";
import { MediaStreamTrack } from "werift";
import { WebSocketServer } from "ws";
import { verifyToken } from "../backend/jwt.mjs";
import { decodeJoinRequest, Session } from "./session.mjs";
import { recordTones, ToneLoops } from "./tone-loops.mjs";

// The protocol version the pinned client speaks; at this version both sides agree on the data channels
// without an in-band handshake.
const PROTOCOL_VERSION = 18;

// A real media server's keep-alive, in seconds: clients ping at the interval and give the connection up when no
// answer comes within the timeout. A client that is told 0 takes the server for broken.
const PING_INTERVAL = 5;
const PING_TIMEOUT = 15;

/**
 * The token a signalling request carries: the media SDKs send it as a bearer token in the Authorization header,
 * the web client and the window's host in the `access_token` query. The header wins when both are there.
 */
function requestToken(req, url) {
  const bearer = /^Bearer (\S+)$/i.exec(req.headers.authorization ?? "");
  return bearer ? bearer[1] : url.searchParams.get("access_token");
}

function reject(socket, status, reason) {
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nContent-Length: ${reason.length}\r\nConnection: close\r\n\r\n${reason}`,
  );
}

export async function startMediaFake({
  host = "127.0.0.1",
  port = 0,
  key = `API${randomBytes(6).toString("hex")}`,
  secret = randomBytes(32).toString("hex"),
  // Where a person watching the fake reads what happens (joins, leaves, connections); tests leave it out.
  log = () => {},
} = {}) {
  // As a real media server does: the token names its API key in `iss`, and is signed with that key's secret.
  const claimsOf = (token) => {
    const claims = verifyToken(secret, token);
    return claims && claims.iss === key ? claims : null;
  };
  /** room name -> { sid, name, participants: Map identity -> record } */
  const rooms = new Map();
  const joins = [];
  let upgrades = 0;
  const leaves = [];
  const errors = [];
  const tones = [];
  const toneLoops = new ToneLoops();
  let nextSid = 1;

  // ---- A server that fails a client quietly: test controls, kept apart from the rest. ----
  /** "normal"; "silent": the signalling socket is accepted and never hears a frame; "no-media": the client
   * joins the room, but its offers are never answered, so its media never connects. */
  let behaviour = "normal";
  const silent = { sockets: new Set(), accepted: 0, closedByClient: 0 };
  /** Holds a silent server's connection, open and unanswered; true when it did. */
  function withheld(ws) {
    if (behaviour !== "silent") return false;
    silent.accepted += 1;
    silent.sockets.add(ws);
    ws.on("close", () => {
      if (silent.sockets.delete(ws)) silent.closedByClient += 1;
    });
    return true;
  }
  const answersWithheld = () => behaviour === "no-media";
  function closeSilentSockets() {
    const held = [...silent.sockets];
    silent.sockets.clear();
    for (const ws of held) ws.terminate();
  }
  // ---- end of the quiet failures ----

  function roomNamed(name) {
    let room = rooms.get(name);
    if (!room) {
      room = {
        sid: `RM_${nextSid++}`,
        name,
        participants: new Map(),
        createdAt: BigInt(Math.floor(Date.now() / 1000)),
      };
      room.feeds = [];
      rooms.set(name, room);
    }
    return room;
  }

  function infoOf(record, state = ParticipantInfo_State.ACTIVE) {
    return new ParticipantInfo({
      sid: record.sid,
      identity: record.identity,
      name: record.name,
      state,
      tracks: record.tracks,
      joinedAt: record.joinedAt,
      version: ++record.version,
      kind: ParticipantInfo_Kind.STANDARD,
      permission: new ParticipantPermission({
        canSubscribe: true,
        canPublish: record.canPublish,
        canPublishData: true,
      }),
    });
  }

  function broadcast(room, message, except = null) {
    for (const record of room.participants.values()) {
      if (record.session && record.session !== except) record.session.send(message);
    }
  }

  function announce(room, record, state) {
    broadcast(
      room,
      { case: "update", value: new ParticipantUpdate({ participants: [infoOf(record, state)] }) },
      record.session,
    );
  }

  /** A participant without a connection is in the room from now on; nobody has heard of it yet. */
  function seat(room, { sid, identity, name, tracks }) {
    const record = {
      sid,
      identity,
      name,
      tracks,
      joinedAt: BigInt(Math.floor(Date.now() / 1000)),
      version: 0,
      canPublish: true,
      room,
      session: null,
    };
    room.participants.set(identity, record);
    return record;
  }

  /** A participant without a connection enters the room; everyone in it hears of it. */
  function enter(room, person) {
    announce(room, seat(room, person));
  }

  /**
   * A participant without a connection enters with its microphone's track, forwarded from now on; clients
   * that lack a section for it are asked for one.
   */
  function enterSpeaking(room, { sid, identity, name, trackSid, track }) {
    room.feeds.push({ identity, participantSid: sid, trackSid, track });
    enter(room, {
      sid,
      identity,
      name,
      tracks: [
        new TrackInfo({ sid: trackSid, type: TrackType.AUDIO, name: "microphone", source: TrackSource.MICROPHONE }),
      ],
    });
    askForWhatIsLacking(room);
  }

  /** A client's participant goes: the others hear of it once. */
  function depart(session) {
    const { room, identity } = session.participant;
    const record = room.participants.get(identity);
    if (!record || record.session !== session) return;
    room.participants.delete(identity);
    stopForwarding(room, session);
    announce(room, record, ParticipantInfo_State.DISCONNECTED);
    askForWhatIsLacking(room);
  }

  /**
   * Every client in the room is asked for a section per forwarded track it has none for, as a media server asks:
   * the client counts what it has free against the request, and its next offer lets the server put the tracks
   * there.
   */
  function askForWhatIsLacking(room) {
    for (const other of room.participants.values()) other.session?.requestSections();
  }

  // Forwarding a connected client's audio. A client publishes a track twice over: the signalling names it
  // (`addTrack`, answered with its sid) and the peer connection brings its packets in. The n-th audio track a client
  // publishes is taken for the n-th audio track its connection brings in; each pair becomes a feed that everyone
  // else in the room is given, as the tone participants' tracks are.
  const clientFeeds = new WeakMap(); // session -> { incoming: werift tracks, feeds: the feeds made of them }

  function feedsOf(session) {
    let entry = clientFeeds.get(session);
    if (!entry) clientFeeds.set(session, (entry = { incoming: [], feeds: [] }));
    return entry;
  }

  function forwardClientAudio(room, session) {
    const record = session.participant;
    const entry = feedsOf(session);
    const published = record.tracks.filter((t) => t.type === TrackType.AUDIO);
    const ready = Math.min(published.length, entry.incoming.length);
    if (entry.feeds.length >= ready || record.session !== session) return;
    for (let i = entry.feeds.length; i < ready; i++) {
      const track = new MediaStreamTrack({ kind: "audio" });
      entry.incoming[i].onReceiveRtp.subscribe((rtp) => track.writeRtp(rtp));
      const feed = { identity: record.identity, participantSid: record.sid, trackSid: published[i].sid, track };
      entry.feeds.push(feed);
      room.feeds.push(feed);
    }
    askForWhatIsLacking(room);
  }

  function stopForwarding(room, session) {
    const gone = new Set(clientFeeds.get(session)?.feeds ?? []);
    if (gone.size > 0) room.feeds = room.feeds.filter((feed) => !gone.has(feed));
  }

  // An HTTP request at the signalling address: the client asks here why its WebSocket failed.
  function validate(req, res, url) {
    const claims = claimsOf(requestToken(req, url));
    const ok = claims && claims.video?.roomJoin === true && typeof claims.video?.room === "string";
    res.writeHead(ok ? 200 : 401, { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" });
    res.end(ok ? "success" : "invalid token");
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://media.invalid");
    if (url.pathname === "/rtc/v1/validate" || url.pathname === "/rtc/validate") return validate(req, res, url);
    res.writeHead(404, { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" });
    res.end("not found");
  });
  const wss = new WebSocketServer({ noServer: true });

  server.on("upgrade", (req, socket, head) => {
    socket.on("error", () => {});
    upgrades += 1;
    const url = new URL(req.url, "http://media.invalid");
    // Only the single-connection signalling path: a client refused here falls back to /rtc, which answers 404.
    if (url.pathname !== "/rtc/v1") return reject(socket, 404, "not found");
    const claims = claimsOf(requestToken(req, url));
    if (!claims || claims.video?.roomJoin !== true || typeof claims.video?.room !== "string" || !claims.sub) {
      return reject(socket, 401, "invalid token");
    }
    if (typeof claims.exp === "number" && claims.exp * 1000 < Date.now()) return reject(socket, 401, "token expired");
    const joinRequest = decodeJoinRequest(url.searchParams.get("join_request"));
    if (!joinRequest?.publisherOffer) return reject(socket, 400, "join request without an offer");
    wss.handleUpgrade(req, socket, head, (ws) => withheld(ws) || accept(ws, claims, joinRequest));
  });

  function accept(ws, claims, joinRequest) {
    const room = roomNamed(claims.video.room);
    const others = [...room.participants.values()];
    // The same identity joining again replaces its earlier connection, as a real server does.
    room.participants.get(claims.sub)?.session?.close();
    const record = {
      sid: `PA_${nextSid++}`,
      identity: claims.sub,
      name: typeof claims.name === "string" ? claims.name : "",
      tracks: [],
      joinedAt: BigInt(Math.floor(Date.now() / 1000)),
      version: 0,
      canPublish: claims.video.canPublish !== false,
      room,
      session: null,
    };
    const session = new Session(
      ws,
      record,
      {
        onTrack(s, track) {
          record.tracks.push(track);
          announce(room, record);
          forwardClientAudio(room, s);
        },
        onIncomingTrack(s, track) {
          if (track.kind !== "audio") return;
          feedsOf(s).incoming.push(track);
          forwardClientAudio(room, s);
        },
        onMute(_, sid, muted) {
          const track = record.tracks.find((t) => t.sid === sid);
          if (track) track.muted = muted;
          announce(room, record);
        },
        onLeave() {
          leaves.push({ identity: record.identity, room: room.name, at: Date.now() });
          log(`${record.identity} left ${room.name}`);
        },
        onPeerState(_, state) {
          log(`${record.identity}'s media connection in ${room.name}: ${state}`);
        },
        onClose(s) {
          depart(s);
        },
        onError(err) {
          errors.push(err);
        },
      },
      () => room.feeds,
    );
    record.session = session;
    room.participants.set(record.identity, record);
    joins.push({ identity: record.identity, name: record.name, room: room.name, at: Date.now() });
    log(`${record.identity} joined ${room.name}`);

    session.send({
      case: "join",
      value: new JoinResponse({
        room: new Room({
          sid: room.sid,
          name: room.name,
          creationTime: room.createdAt,
          numParticipants: room.participants.size,
        }),
        participant: infoOf(record),
        otherParticipants: others.filter((o) => o.identity !== record.identity).map((o) => infoOf(o)),
        serverVersion: "0.0.0-fake",
        serverInfo: new ServerInfo({
          edition: ServerInfo_Edition.Standard,
          version: "0.0.0-fake",
          protocol: PROTOCOL_VERSION,
        }),
        iceServers: [],
        subscriberPrimary: false,
        clientConfiguration: new ClientConfiguration(),
        pingTimeout: PING_TIMEOUT,
        pingInterval: PING_INTERVAL,
      }),
    });
    announce(room, record);
    if (!answersWithheld()) void session.answer(joinRequest.publisherOffer);
    // The tracks already forwarded in the room need sections of their own.
    session.requestSections();
  }

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const boundPort = server.address().port;

  const need = (roomName) => {
    const room = rooms.get(roomName);
    if (!room) throw new Error(`no room named ${roomName}`);
    return room;
  };

  return {
    url: `ws://${host}:${boundPort}`,
    port: boundPort,
    /** The API key that tokens for this server name in `iss`. */
    key,
    /** The secret that tokens for this server are signed with (HS256). */
    secret,
    /** How many signalling connections were asked for, accepted or not. */
    get upgrades() {
      return upgrades;
    },
    /** Every accepted join, oldest first: { identity, name, room, at }. */
    joins,
    /** Every leave a client asked for: { identity, room, at }. */
    leaves,
    /** Failures inside sessions (an offer werift could not answer, an unreadable frame). */
    errors,
    /** The identities in a room with an open connection or added by a test, in joining order. */
    participants(roomName) {
      return [...(rooms.get(roomName)?.participants.keys() ?? [])];
    },
    /** The peer connection states of the clients in a room, by identity. */
    peerStates(roomName) {
      return Object.fromEntries(
        [...(rooms.get(roomName)?.participants.values() ?? [])]
          .filter((r) => r.session)
          .map((r) => [r.identity, r.session.peerState]),
      );
    },
    /** How many RTP packets a connected participant's tracks have brought in so far. */
    packetsFrom(roomName, identity) {
      return rooms.get(roomName)?.participants.get(identity)?.session?.rtpPackets ?? 0;
    },
    /** The tracks a participant has published: { sid, type, source, muted }. */
    tracksOf(roomName, identity) {
      const record = rooms.get(roomName)?.participants.get(identity);
      return (record?.tracks ?? []).map(({ sid, type, source, muted }) => ({ sid, type, source, muted }));
    },
    /** Adds a participant without a connection or media; everyone in the room hears of it. */
    addParticipant(roomName, { identity, name = "" }) {
      const room = need(roomName);
      if (room.participants.has(identity)) throw new Error(`${identity} is already in ${roomName}`);
      enter(room, { sid: `PA_${nextSid++}`, identity, name, tracks: [] });
    },
    /**
     * Adds many participants without a connection or media at once, making the room when nobody has joined it yet:
     * the clients in it hear of them in one update, and a client that joins later in its join response.
     */
    addCrowd(roomName, people) {
      const room = roomNamed(roomName);
      const taken = people.find(({ identity }) => room.participants.has(identity));
      if (taken) throw new Error(`${taken.identity} is already in ${roomName}`);
      const records = people.map(({ identity, name = "" }) =>
        seat(room, { sid: `PA_${nextSid++}`, identity, name, tracks: [] }),
      );
      broadcast(room, {
        case: "update",
        value: new ParticipantUpdate({ participants: records.map((r) => infoOf(r)) }),
      });
    },
    /**
     * Adds a participant without a connection that publishes a microphone track: a test tone, Opus over RTP
     * from GStreamer's own tools, forwarded to every client in the room on a section each client adds when
     * asked, as a media server forwards a track. Resolves once the tone's first packet has arrived.
     */
    async publishTone(roomName, { identity, name = "", frequency = 660 }) {
      const room = need(roomName);
      if (room.participants.has(identity)) throw new Error(`${identity} is already in ${roomName}`);
      const sid = `PA_${nextSid++}`;
      const trackSid = `TR_${sid}_1`;
      const track = new MediaStreamTrack({ kind: "audio" });
      const udp = createSocket("udp4");
      await new Promise((resolve) => udp.bind(0, "127.0.0.1", resolve));
      const firstPacket = new Promise((resolve) => udp.once("message", resolve));
      udp.on("message", (packet) => track.writeRtp(packet));
      const pipeline =
        `audiotestsrc is-live=true wave=sine freq=${frequency} ! audioconvert ! audioresample ! opusenc ` +
        `! rtpopuspay pt=111 ! udpsink host=127.0.0.1 port=${udp.address().port}`;
      const tone = spawn("gst-launch-1.0", ["-q", ...pipeline.split(" ")], { stdio: ["ignore", "ignore", "pipe"] });
      tones.push({ tone, udp });
      let toneLog = "";
      tone.stderr.on("data", (chunk) => (toneLog += chunk));
      const failed = new Promise((resolve) => {
        tone.once("error", (err) => resolve(new Error(`the tone source did not start: ${err.message}`)));
        tone.once("exit", (code) => resolve(new Error(`the tone source ended (${code}): ${toneLog}`)));
      });
      const failure = await Promise.race([firstPacket.then(() => null), failed]);
      if (failure) throw failure;
      enterSpeaking(room, { sid, identity, name, trackSid, track });
    },
    /**
     * Adds participants without a connection whose microphones are test tones, one after another, each joining as
     * a media server announces a newcomer (an update, then a request to every client for a section for its track).
     * Each tone's second of sound is encoded once and looped, so many of them cost little: `people` are
     * { identity, name, frequency } with frequencies in whole hertz. Resolves once all have joined.
     */
    async publishTones(roomName, people) {
      const room = need(roomName);
      const taken = people.find(({ identity }) => room.participants.has(identity));
      if (taken) throw new Error(`${taken.identity} is already in ${roomName}`);
      const recorded = await recordTones(people.map((p) => p.frequency));
      for (const { identity, name = "", frequency } of people) {
        const sid = `PA_${nextSid++}`;
        const trackSid = `TR_${sid}_1`;
        const track = new MediaStreamTrack({ kind: "audio" });
        toneLoops.play(track, recorded.get(frequency));
        enterSpeaking(room, { sid, identity, name, trackSid, track });
        // The next joins a turn of the event loop later, as people do: never in the same frame.
        await new Promise((resolve) => setImmediate(resolve));
      }
    },
    /**
     * A tone participant without a connection publishes one more microphone track, another tone (`frequency` in
     * whole hertz): everyone in the room hears of it as an update listing both tracks, and clients that lack a
     * section for it are asked for one. Resolves once the track is forwarded.
     */
    async publishSecondTone(roomName, identity, frequency) {
      const room = need(roomName);
      const record = room.participants.get(identity);
      if (!record || record.session)
        throw new Error(`${identity} is no participant without a connection in ${roomName}`);
      const recorded = await recordTones([frequency]);
      // An id of its own, never one a track that ended had.
      const trackSid = `TR_${record.sid}_${nextSid++}`;
      const track = new MediaStreamTrack({ kind: "audio" });
      toneLoops.play(track, recorded.get(frequency));
      room.feeds.push({ identity, participantSid: record.sid, trackSid, track });
      record.tracks = [
        ...record.tracks,
        new TrackInfo({ sid: trackSid, type: TrackType.AUDIO, name: "microphone 2", source: TrackSource.MICROPHONE }),
      ];
      announce(room, record);
      askForWhatIsLacking(room);
    },
    /**
     * A participant without a connection leaves (one added by a test, a tone among them): its track ends, everyone
     * in the room hears of it, and clients that lack a section for a track are asked again.
     */
    removeParticipant(roomName, identity) {
      const room = need(roomName);
      const record = room.participants.get(identity);
      if (!record || record.session)
        throw new Error(`${identity} is no participant without a connection in ${roomName}`);
      room.participants.delete(identity);
      const ended = room.feeds.filter((feed) => feed.identity === identity);
      room.feeds = room.feeds.filter((feed) => feed.identity !== identity);
      for (const feed of ended) toneLoops.stop(feed.track);
      announce(room, record, ParticipantInfo_State.DISCONNECTED);
      askForWhatIsLacking(room);
    },
    /**
     * A participant without a connection stays but unpublishes its microphone (a tone among them): its track ends,
     * everyone in the room hears of it as an update listing it without tracks, and clients that lack a section for
     * a track are asked again.
     */
    unpublishTrack(roomName, identity) {
      const room = need(roomName);
      const record = room.participants.get(identity);
      if (!record || record.session)
        throw new Error(`${identity} is no participant without a connection in ${roomName}`);
      const ended = room.feeds.filter((feed) => feed.identity === identity);
      room.feeds = room.feeds.filter((feed) => feed.identity !== identity);
      for (const feed of ended) toneLoops.stop(feed.track);
      record.tracks = [];
      announce(room, record);
      askForWhatIsLacking(room);
    },
    /**
     * How the server meets the signalling connections from now on: "normal", "silent" (accepted, then not a
     * frame) or "no-media" (joined, offers never answered).
     */
    setBehaviour(next) {
      if (!["normal", "silent", "no-media"].includes(next)) throw new Error(`no behaviour ${next}`);
      behaviour = next;
    },
    /** The silent server's connections: how many it accepted, and how many of them the client closed. */
    get silent() {
      return { accepted: silent.accepted, closedByClient: silent.closedByClient };
    },
    /** Marks exactly these identities as speaking, loudest first; everyone else in the room stops. */
    setSpeakers(roomName, identities) {
      const room = need(roomName);
      const speakers = [...room.participants.values()].map((record) => {
        const at = identities.indexOf(record.identity);
        return new SpeakerInfo({ sid: record.sid, level: at < 0 ? 0 : 1 - at * 0.1, active: at >= 0 });
      });
      broadcast(room, { case: "speakersChanged", value: new SpeakersChanged({ speakers }) });
    },
    stop() {
      toneLoops.close();
      for (const { tone, udp } of tones.splice(0)) {
        tone.kill();
        udp.close();
      }
      for (const room of rooms.values()) for (const record of room.participants.values()) record.session?.close();
      closeSilentSockets();
      wss.close();
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}

async function main() {
  const args = process.argv.slice(2);
  const options = {};
  for (let i = 0; i < args.length; i += 2) {
    if (args[i] === "--port") options.port = Number(args[i + 1]);
    else if (args[i] === "--key") options.key = args[i + 1];
    else if (args[i] === "--secret") options.secret = args[i + 1];
    else {
      console.error("usage: node tests/media-fake/server.mjs [--port N] [--key K] [--secret S]");
      process.exit(2);
    }
  }
  const fake = await startMediaFake({ ...options, log: (line) => console.log(`media fake: ${line}`) });
  console.log(`media fake listening on ${fake.url}`);
  process.once("SIGINT", () => fake.stop().then(() => process.exit(0)));
  process.once("SIGTERM", () => fake.stop().then(() => process.exit(0)));
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
