// The local message store as the messenger's tests replace it: every operation a mock that succeeds
// with nothing. Tests take it with vi.mock("../localdb", () => import("./testing/mockedLocalDb")).
import { vi } from "vitest";
import type { Message } from "../../api";

export const cacheMessages = vi.fn(async (_channelId: number, _messages: readonly Message[]) => undefined);
export const loadCachedPage = vi.fn(
  async (_channelId: number, _limit: number, _before?: Message): Promise<Message[]> => [],
);
export const markCacheGap = vi.fn(async (_channelId: number, _afterId: number) => undefined);
export const markCacheGapBefore = vi.fn(async (_channelId: number, _first: Message) => undefined);
export const closeCacheGaps = vi.fn(async (_channelId: number, _afterIds: readonly number[]) => undefined);
export const loadCacheGaps = vi.fn(async (_channelId: number): Promise<number[]> => []);
export const loadDraft = vi.fn(async (_channelId: number): Promise<string | null> => null);
export const saveDraft = vi.fn(async (_channelId: number, _text: string) => undefined);
export const markRead = vi.fn(async (_channelId: number, _messageId: number) => undefined);
