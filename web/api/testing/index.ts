// Test doubles of the two roads out of the page: the backend at the fetch level and the host bridge.
export { installFakeFetch, pending } from "./fakeFetch";
export type { FakeFailure, FakeFetch, FakeFetchAnswer, FakeReply, Pending, RecordedRequest } from "./fakeFetch";
export { deferred, FAKE_BASE_URL, installFakeBackend, tokenFor } from "./fakeBackend";
export type { FakeAnswer, FakeBackend } from "./fakeBackend";
export { installFakeHost } from "./fakeHost";
export type { FakeHost } from "./fakeHost";
