import { useEffect, useState } from "react";
import { failureTextKeepingEmpty } from "../api";
import type { ApiClient, VoiceToken } from "../api";
import { lateAnswerGuard } from "../hooks";

/** What the view shows for one channel's token request. */
export interface VoiceTokenState {
  loading: boolean;
  /** The failure's message; null while loading or after an answer. */
  errorText: string | null;
  /** The backend's answer; undefined while loading, after a failure or after an empty reply. */
  voiceToken: VoiceToken | undefined;
}

interface KeyedState extends VoiceTokenState {
  api: ApiClient;
  channelId: number;
}

/** Shown for a token failure that carries no message of its own. */
export const VOICE_UNAVAILABLE_TEXT = "Voice unavailable";

function loadingFor(api: ApiClient, channelId: number): KeyedState {
  return { api, channelId, loading: true, errorText: null, voiceToken: undefined };
}

/**
 * Asks the backend for the channel's voice token whenever the client or the channel's id changes. The reset
 * happens in the render that sees the change, so a shown room goes away before anything else is drawn; an
 * answer for an earlier channel or client is dropped.
 */
export function useVoiceToken(api: ApiClient, channelId: number): VoiceTokenState {
  const [state, setState] = useState<KeyedState>(() => loadingFor(api, channelId));
  let current = state;
  if (state.api !== api || state.channelId !== channelId) {
    current = loadingFor(api, channelId);
    setState(current);
  }

  useEffect(() => {
    const guard = lateAnswerGuard();
    api.getVoiceToken(channelId).then(
      (answer) => {
        if (!guard.isLate()) {
          setState({ api, channelId, loading: false, errorText: null, voiceToken: answer ?? undefined });
        }
      },
      (failure: unknown) => {
        if (!guard.isLate()) {
          setState({
            api,
            channelId,
            loading: false,
            errorText: failureTextKeepingEmpty(failure, VOICE_UNAVAILABLE_TEXT),
            voiceToken: undefined,
          });
        }
      },
    );
    return guard.end;
  }, [api, channelId]);

  return { loading: current.loading, errorText: current.errorText, voiceToken: current.voiceToken };
}
