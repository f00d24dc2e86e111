import { createContext, useContext } from "react";
import type { HostParticipant } from "./hostVoice";

/** The participants of the host's room, for the list inside the window's room container. */
export const HostRoomContext = createContext<HostParticipant[] | null>(null);

export const useHostParticipants = () => useContext(HostRoomContext);
