export { initLocalDb, getLocalDb, readSetting, readStartupPage, LOCAL_DB_FILE } from "./localDb";
export type { LocalDb, StartupPage } from "./localDb";
export { LOCAL_DB_SCHEMA } from "./schema";
export type { Draft, MessageGap, ReadState, UserSetting } from "./schema";
export {
  cacheMessages,
  loadCachedMessages,
  loadCachedPage,
  markCacheGap,
  markCacheGapBefore,
  closeCacheGaps,
  loadCacheGaps,
  saveDraft,
  loadDraft,
  markRead,
} from "./messageStore";
