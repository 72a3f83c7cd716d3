import type { LlmTokenPayload } from "../commands/types";
import { useBridgeEvent } from "../platform/useBridgeEvent";
import { useAskStore } from "../stores/askStore";

// Each piece goes to the message whose id it carries, so answers of several streams
// (a stopped one still arriving while a new one runs) never mix.
export function applyLlmToken(p: LlmTokenPayload): void {
  const ask = useAskStore.getState();
  if (p.phase && ask.streamingId === p.id) useAskStore.setState({ streamingPhase: p.phase });
  if (p.delta) {
    if (useAskStore.getState().streamingPhase) useAskStore.setState({ streamingPhase: null });
    ask.appendDelta(p.id, p.delta);
  }
  if (p.done === true) ask.finishStreaming(p.id);
  if (p.error) ask.finishStreaming(p.id, p.error);
}

export function useLlmTokenListener(): void {
  useBridgeEvent<LlmTokenPayload>("llm-token", applyLlmToken);
}
