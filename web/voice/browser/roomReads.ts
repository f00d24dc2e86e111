import { useEffect, useState } from "react";
import { RoomEvent, Track } from "livekit-client";
import type { Participant, Room } from "livekit-client";
import type { TrackReference } from "@livekit/components-react";

// The media library's own queries read the whole room again on every room event, and a room that a crowd
// enters brings an event per participant: tens of thousands of reads of tens of thousands of participants
// hold the page for minutes. These read the room once after each burst of events instead.

/**
 * What `read` finds in the room, read again once after each burst of the given room events (the events of one
 * message of the server come in one task).
 */
export function useRoomRead<T>(room: Room, events: readonly RoomEvent[], read: (room: Room) => T): T {
  const [value, setValue] = useState(() => read(room));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const refresh = () => {
      timer ??= setTimeout(() => {
        timer = undefined;
        setValue(read(room));
      }, 0);
    };
    for (const event of events) room.on(event, refresh);
    refresh();
    return () => {
      clearTimeout(timer);
      for (const event of events) room.off(event, refresh);
    };
  }, [room, events, read]);
  return value;
}

/** Who is there, who speaks, their names, permissions and connection, and their tracks, the user's own included. */
export const PARTICIPANT_EVENTS: readonly RoomEvent[] = [
  RoomEvent.ConnectionStateChanged,
  RoomEvent.RoomMetadataChanged,
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.ConnectionQualityChanged,
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.ParticipantPermissionsChanged,
  RoomEvent.ParticipantMetadataChanged,
  RoomEvent.ParticipantNameChanged,
  RoomEvent.ParticipantAttributesChanged,
  RoomEvent.TrackMuted,
  RoomEvent.TrackUnmuted,
  RoomEvent.TrackPublished,
  RoomEvent.TrackUnpublished,
  RoomEvent.TrackStreamStateChanged,
  RoomEvent.TrackSubscriptionFailed,
  RoomEvent.TrackSubscriptionPermissionChanged,
  RoomEvent.TrackSubscriptionStatusChanged,
  RoomEvent.LocalTrackPublished,
  RoomEvent.LocalTrackUnpublished,
];

/** The user's own participant first, then the others in the order the room learned of them. */
export const readParticipants = (room: Room): readonly Participant[] => [
  room.localParticipant,
  ...room.remoteParticipants.values(),
];

/** A remote audio track arriving or going. */
export const SUBSCRIPTION_EVENTS: readonly RoomEvent[] = [
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnsubscribed,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.ConnectionStateChanged,
];

const HEARD_SOURCES = new Set<Track.Source>([
  Track.Source.Microphone,
  Track.Source.ScreenShareAudio,
  Track.Source.Unknown,
]);

/** Every subscribed audio track of the others (microphones, screen-share audio and tracks without a source). */
export function readHeardTracks(room: Room): readonly TrackReference[] {
  const heard: TrackReference[] = [];
  for (const participant of room.remoteParticipants.values()) {
    for (const publication of participant.audioTrackPublications.values()) {
      if (publication.isSubscribed && publication.track && HEARD_SOURCES.has(publication.source))
        heard.push({ participant, publication, source: publication.source });
    }
  }
  return heard;
}
