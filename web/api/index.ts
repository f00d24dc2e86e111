export {
  isDesktop,
  invoke,
  transformCallback,
  unregisterCallback,
  MAIN_WINDOW_LABEL,
  DRAG_REGION_ATTRIBUTE,
} from "./bridge";
export { isDragRegionTarget } from "./dragRegion";
export type { CommandArgs } from "./bridge";
export { appDataDir, joinPath } from "./path";
export { SqlDatabase } from "./sql";
export type { SqlRow, SqlRowLists, SqlValue } from "./sql";
export { isMaximized, minimizeWindow, toggleMaximizeWindow, closeWindow } from "./window";
export { listen, WINDOW_RESIZE_EVENT } from "./events";
export type { HostEvent, HostEventTarget, Unlisten } from "./events";
export { setApiBaseUrl, getApiBaseUrl, DEFAULT_API_BASE_URL } from "./baseUrl";
export { ApiClient, createApiClient } from "./client";
export type { ApiClientOptions } from "./client";
export { API_UNAVAILABLE_TEXT, INVALID_JSON_TEXT, noAnswerText } from "./replyErrors";
export { CALL_TIME_LIMIT_MS, HISTORY_TIME_LIMIT_MS, UPLOAD_TIME_LIMIT_MS, NoAnswerInTime } from "./requestDeadline";
export { isRecord } from "./jsonRecord";
export { failureMessage, failureTextKeepingEmpty, nonEmptyFailureText } from "./failureMessage";
export { isAccountProfile, isUserReply, isSessionReply, isMessage, listReply } from "./replyShapes";
export { readStoredToken, TOKEN_KEY } from "./storedToken";
export { ApiError, isSessionRejection } from "./replyPipeline";
export type {
  AccountProfile,
  Achievement,
  AuthResponse,
  Channel,
  ChannelType,
  Group,
  Message,
  ProfilePatch,
  SocketEvent,
  User,
  UserStatus,
  VoiceToken,
} from "./types";
