export { MessengerView, prefetchMessengerParts } from "./MessengerView";
export type { MessengerViewProps } from "./MessengerView";
export { ChannelList } from "./ChannelList";
export type { ChannelListProps } from "./ChannelList";
export { ChannelChat } from "./ChannelChat";
export type { ChannelChatProps } from "./ChannelChat";
