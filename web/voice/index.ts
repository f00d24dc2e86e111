export { VoiceChannelView, prefetchVoiceParts, NO_TOKEN_TEXT, SETUP_HINT, showsSetupHint } from "./VoiceChannelView";
export type { VoiceChannelViewProps } from "./VoiceChannelView";
export { VoiceParticipantList } from "./VoiceParticipantList";
export { VOICE_UNAVAILABLE_TEXT } from "./useVoiceToken";
