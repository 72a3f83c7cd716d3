import { commandApi } from "../commands/commandApi";
import { useAskStore } from "../stores/askStore";
import { useSettingsStore } from "../stores/settingsStore";

// Sends one question with the conversation so far; resolves when the back end's call
// ends, in whatever way. An error the stream already showed is not shown twice.
export async function sendQuestion(text: string): Promise<void> {
  const ask = useAskStore.getState();
  ask.setQuery("");
  ask.addMessage("user", text);
  const streamId = ask.addMessage("assistant", "");
  useAskStore.setState({ streamingId: streamId });
  const shown = useAskStore.getState().messages;
  const history = shown.slice(0, -2).map(({ role, content }) => ({ role, content }));
  const wikiDir = useSettingsStore.getState().settings?.wiki_dir ?? "";
  const target = useAskStore.getState().targetDocumentPath ?? undefined;
  try {
    await commandApi.llmQuery(text, streamId, history, wikiDir, target);
  } catch (e) {
    if (useAskStore.getState().streamingId === streamId) {
      useAskStore.getState().finishStreaming(streamId, e instanceof Error ? e.message : String(e));
    }
  }
}

// The back end is not told: pieces still arriving are appended to the stopped answer.
export function stopQuestion(): void {
  const { streamingId, finishStreaming } = useAskStore.getState();
  if (streamingId) finishStreaming(streamingId);
}
