import { lazy, Suspense, useState } from "react";
import type { ApiClient, Channel, Group } from "../api";
import { ChannelChat } from "./ChannelChat";
import { ChannelList } from "./ChannelList";

// The voice room carries the media libraries, the largest part of the web UI: its chunk is asked for
// only when a voice channel opens (or while idle, see prefetchMessengerParts).
const loadVoice = () => import("../voice");
const VoiceChannelView = lazy(() => loadVoice().then((m) => ({ default: m.VoiceChannelView })));

/** Asks for the voice room's chunk ahead of the first voice channel. */
export function prefetchMessengerParts(): Promise<unknown> {
  return loadVoice().then((voice) => voice.prefetchVoiceParts());
}

export interface MessengerViewProps {
  api: ApiClient;
  /** The server to show; the App root always hands one. */
  group: Group;
}

/** One server: its channel list beside the open channel's chat or voice room. */
export function MessengerView({ api, group }: MessengerViewProps) {
  const [openGroup, setOpenGroup] = useState<Group>(group);
  const [selected, setSelected] = useState<Channel | null>(null);

  // A server change clears the choice in the same render, so the open chat goes away before the new
  // server's channels arrive; the same object handed again changes nothing.
  if (group !== openGroup) {
    setOpenGroup(group);
    setSelected(null);
  }

  return (
    <div className="flex h-full min-h-0 w-full gap-3 overflow-hidden">
      <aside className="tarvo-panel flex w-52 shrink-0 flex-col overflow-hidden">
        <ChannelList
          api={api}
          groupId={openGroup.id}
          selectedId={selected ? selected.id : null}
          onSelect={setSelected}
        />
      </aside>
      <section className="tarvo-panel flex min-w-0 flex-1 flex-col overflow-hidden">
        {selected === null ? (
          <div className="flex flex-1 items-center justify-center text-slate-500">Select a channel</div>
        ) : selected.type === "voice" ? (
          <Suspense fallback={null}>
            <VoiceChannelView api={api} channel={selected} />
          </Suspense>
        ) : (
          <ChannelChat api={api} channel={selected} />
        )}
      </section>
    </div>
  );
}
