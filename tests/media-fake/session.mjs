// One client's signalling session on the fake media server: the protobuf frames of the media client's
// WebSocket, answered by a server-side peer connection from werift.
import { gunzipSync } from "node:zlib";
import {
  JoinRequest,
  MediaSectionsRequirement,
  Pong,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  TrackInfo,
  TrackPublishedResponse,
  TrickleRequest,
  WrappedJoinRequest,
  WrappedJoinRequest_Compression,
} from "@livekit/protocol";
import { RTCPeerConnection } from "werift";

/** The join request that the client packs into the `join_request` query parameter; null when unreadable. */
export function decodeJoinRequest(param) {
  if (typeof param !== "string" || param === "") return null;
  try {
    const wrapped = WrappedJoinRequest.fromBinary(Buffer.from(param, "base64url"));
    const bytes =
      wrapped.compression === WrappedJoinRequest_Compression.GZIP
        ? gunzipSync(wrapped.joinRequest)
        : wrapped.joinRequest;
    return JoinRequest.fromBinary(bytes);
  } catch {
    return null;
  }
}

/**
 * A client that bundles everything may offer its later sections "bundle-only" with port 0 (GStreamer does), which
 * werift would read as rejected: they get the discard port that other clients write.
 */
function withBundleOnlyPorts(sdp) {
  return sdp
    .split(/(?=^m=)/m)
    .map((section) => (/^a=bundle-only\r?$/m.test(section) ? section.replace(/^(m=\S+) 0 /, "$1 9 ") : section))
    .join("");
}

export class Session {
  #ws;
  #pc;
  #closed = false;
  #trackCount = 0;
  #answering = Promise.resolve();
  #feeds;
  /** The forwarded tracks this client has a section for. */
  #sending = new Set();
  /** The section of each forwarded track, by mid: the track's sid. */
  #forwardedMids = new Map();
  /** The feed each forwarded section carries, by mid. */
  #carried = new Map();
  /** Negotiated sections that carry nothing: where the next track the client lacks goes. */
  #idle = new Set();

  /**
   * @param ws the accepted WebSocket
   * @param participant the participant record the room keeps for this client
   * @param events { onTrack(session, trackInfo), onMute(session, sid, muted), onLeave(session), onError(err),
   *   onPeerState(session, state), onIncomingTrack(session, weriftTrack) }
   * @param feeds () => the room's forwarded tracks: { identity, participantSid, trackSid, track } with a werift track
   */
  constructor(ws, participant, events, feeds = () => []) {
    this.#ws = ws;
    this.participant = participant;
    this.events = events;
    this.#feeds = feeds;
    // The browser in the tests sees only the loopback interface, which werift leaves out by default.
    this.#pc = new RTCPeerConnection({ iceAdditionalHostAddresses: ["127.0.0.1"] });
    this.#pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate) return;
      this.send({
        case: "trickle",
        value: new TrickleRequest({
          candidateInit: JSON.stringify(candidate.toJSON()),
          target: SignalTarget.PUBLISHER,
        }),
      });
    });
    this.peerState = "new";
    // What the client's tracks carry: the RTP packets that arrived, whatever they hold.
    this.rtpPackets = 0;
    this.#pc.onTrack.subscribe((track) => {
      track.onReceiveRtp.subscribe(() => {
        this.rtpPackets += 1;
      });
      events.onIncomingTrack?.(this, track);
    });
    this.#pc.connectionStateChange.subscribe((state) => {
      this.peerState = state;
      events.onPeerState?.(this, state);
    });
    ws.on("message", (data, isBinary) => {
      if (!isBinary) return; // the client speaks binary protobuf unless told otherwise
      let request;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data));
      } catch (err) {
        events.onError?.(new Error(`unreadable signal request: ${err.message}`));
        return;
      }
      this.#handle(request.message);
    });
    ws.on("close", () => this.close());
    ws.on("error", () => this.close());
  }

  get closed() {
    return this.#closed;
  }

  send(message) {
    if (this.#closed || this.#ws.readyState !== 1) return;
    this.#ws.send(new SignalResponse({ message }).toBinary());
  }

  /** Answers an offer of the client; answers go out in the order the offers came. */
  answer(offer) {
    this.#answering = this.#answering
      .then(async () => {
        if (this.#closed) return;
        await this.#pc.setRemoteDescription({ type: "offer", sdp: withBundleOnlyPorts(offer.sdp) });
        await this.#attachFeeds();
        await this.#pc.setLocalDescription(await this.#pc.createAnswer());
        this.send({
          case: "answer",
          value: new SessionDescription({
            type: "answer",
            sdp: this.#pc.localDescription.sdp,
            id: offer.id,
            // Which track each forwarded section carries: a client's receiving side generates its own track ids,
            // so this is how it tells whose track arrives.
            midToTrackId: Object.fromEntries(this.#forwardedMids),
          }),
        });
      })
      .catch((err) => this.events.onError?.(err));
    return this.#answering;
  }

  /** Asks the client for a receiving section per forwarded track it lacks, as a media server does. */
  requestSections() {
    const numAudios = this.missingSections;
    if (numAudios > 0)
      this.send({ case: "mediaSectionsRequirement", value: new MediaSectionsRequirement({ numAudios }) });
  }

  /**
   * Puts every forwarded track this client lacks on a section the client offers to receive on, as a media server
   * does: a section never negotiated before, or one whose track ended. GStreamer's client cannot turn a negotiated
   * section to another direction, so a section is never turned inactive: one left without a track (none was
   * lacking, or its track ended) stays sending, names no track and carries nothing until the next track needs it.
   */
  async #attachFeeds() {
    const feeds = this.#feeds();
    const live = new Set(feeds);
    const byMid = new Map(this.#pc.getTransceivers().map((t) => [t.mid, t]));
    for (const [mid, feed] of this.#carried) {
      if (live.has(feed)) continue;
      this.#carried.delete(mid);
      this.#sending.delete(feed);
      this.#forwardedMids.delete(mid);
      const ended = byMid.get(mid);
      if (!ended) continue;
      ended.sender.setStreams([]);
      await ended.sender.replaceTrack(null);
      this.#idle.add(mid);
    }
    for (const fresh of this.#pc.getTransceivers()) {
      if (fresh.kind !== "audio" || fresh.offerDirection !== "sendonly" || fresh.currentDirection) continue;
      if (fresh.sender.track || this.#idle.has(fresh.mid)) continue;
      fresh.setDirection("sendonly");
      this.#idle.add(fresh.mid);
    }
    for (const feed of feeds) {
      if (this.#sending.has(feed) || feed.identity === this.participant.identity) continue;
      const mid = this.#idle.values().next().value;
      if (mid === undefined) return;
      const section = byMid.get(mid);
      this.#idle.delete(mid);
      // The media id names the participant and its track, as a media server's does: a client finds by it whose
      // track arrives.
      section.sender.trackId = feed.trackSid;
      section.sender.setStreams([{ id: `${feed.participantSid}|${feed.trackSid}` }]);
      await section.sender.replaceTrack(feed.track);
      this.#sending.add(feed);
      this.#carried.set(mid, feed);
      this.#forwardedMids.set(mid, feed.trackSid);
    }
  }

  /** How many forwarded tracks this client has no section for yet. */
  get missingSections() {
    return this.#feeds().filter((f) => !this.#sending.has(f) && f.identity !== this.participant.identity).length;
  }

  #handle(message) {
    switch (message.case) {
      case "offer":
        void this.answer(message.value);
        break;
      case "trickle": {
        let init;
        try {
          init = JSON.parse(message.value.candidateInit);
        } catch {
          return;
        }
        // A candidate may come before the offer it belongs to has been applied.
        this.#answering = this.#answering
          .then(() => (this.#closed ? undefined : this.#pc.addIceCandidate(init)))
          .catch(() => {});
        break;
      }
      case "addTrack": {
        const request = message.value;
        const track = new TrackInfo({
          sid: `TR_${this.participant.sid}_${++this.#trackCount}`,
          type: request.type,
          name: request.name,
          source: request.source,
          muted: request.muted,
          stream: request.stream,
        });
        this.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: request.cid, track }) });
        this.events.onTrack?.(this, track);
        break;
      }
      case "mute":
        this.events.onMute?.(this, message.value.sid, message.value.muted);
        break;
      case "ping":
        this.send({ case: "pong", value: BigInt(Date.now()) });
        break;
      case "pingReq":
        this.send({
          case: "pongResp",
          value: new Pong({ lastPingTimestamp: message.value.timestamp, timestamp: BigInt(Date.now()) }),
        });
        break;
      case "leave":
        this.events.onLeave?.(this);
        this.close();
        break;
      default:
        // Subscriptions, track settings, layers and the rest change nothing a test looks at.
        break;
    }
  }

  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.events.onClose?.(this);
    this.#pc.close().catch(() => {});
    if (this.#ws.readyState === 0 || this.#ws.readyState === 1) this.#ws.close();
  }
}
