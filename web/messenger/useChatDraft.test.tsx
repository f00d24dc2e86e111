import { act, fireEvent, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadDraft, saveDraft } from "../localdb";
import { pending } from "./testing/fakeChatBackend";
import { eachChatCase, historyShown, input, random, renderChat } from "./testing/channelChat";

vi.mock("../localdb", () => import("./testing/mockedLocalDb"));

eachChatCase();

describe("ChannelChat drafts", () => {
  it("restores the channel's draft, and each channel shows its own", async () => {
    vi.mocked(loadDraft).mockImplementation(async (id) => (id === 2 ? "half-written" : null));
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    fireEvent.change(input(), { target: { value: "typed in general" } });
    show(random);
    expect(input().value).toBe("");
    await waitFor(() => expect(input().value).toBe("half-written"));
  });

  it("a draft that arrives after the user began typing does not replace the typed text", async () => {
    const draft = pending<string | null>();
    vi.mocked(loadDraft).mockReturnValue(draft.promise);
    renderChat();
    fireEvent.change(input(), { target: { value: "new words" } });
    await act(async () => draft.resolve("old draft"));
    expect(input().value).toBe("new words");
  });

  it("saves the text as typed once typing pauses for 400 ms", async () => {
    renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: " h" } });
    act(() => vi.advanceTimersByTime(300));
    fireEvent.change(input(), { target: { value: " hi " } });
    act(() => vi.advanceTimersByTime(399));
    expect(saveDraft).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(vi.mocked(saveDraft).mock.calls).toEqual([[1, " hi "]]);
  });

  it("a save typed in one channel still runs for that channel after a switch, also while typing on in the next", async () => {
    const { show } = renderChat();
    await historyShown(["message 1", "message 2"]);
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "for general" } });
    act(() => vi.advanceTimersByTime(200));
    show(random);
    fireEvent.change(input(), { target: { value: "for random" } });
    act(() => vi.advanceTimersByTime(400));
    expect(vi.mocked(saveDraft).mock.calls).toEqual([
      [1, "for general"],
      [2, "for random"],
    ]);
  });

  it("a pending save still runs after the chat goes away", async () => {
    const { unmount } = renderChat();
    vi.useFakeTimers();
    fireEvent.change(input(), { target: { value: "unsent" } });
    unmount();
    act(() => vi.advanceTimersByTime(400));
    expect(saveDraft).toHaveBeenCalledWith(1, "unsent");
  });
});
