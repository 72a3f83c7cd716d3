import { commandApi } from "../commands/commandApi";
import type { FileChangedPayload } from "../commands/types";
import { useBridgeEvent } from "../platform/useBridgeEvent";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { noteOutsideChange } from "../stores/outsideChanges";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { isRecentSelfWrite } from "../sync/services";

// Follows changes that other programs make in the wiki folder.
export async function onFileChanged(payload: FileChangedPayload): Promise<void> {
  if (isRecentSelfWrite(payload.path)) return;
  if (payload.kind === "create" || payload.kind === "remove") {
    await useWikiTreeStore.getState().refreshTree().catch((e) => console.error("refreshTree failed", e));
  }
  const doc = useCurrentDocStore.getState();
  const tabs = useTabsStore.getState();
  const kind = tabs.tabs.find((t) => t.id === tabs.activeTabId)?.kind ?? "markdown";
  if (doc.currentPath !== payload.path || kind !== "markdown") return;
  if (doc.isDirty) {
    // The unsaved edits are not replaced here; their next write asks first.
    if (payload.kind !== "remove") noteOutsideChange(payload.path);
    return;
  }
  try {
    const page = await commandApi.readPage(payload.path);
    const now = useCurrentDocStore.getState();
    if (now.currentPath === payload.path && !now.isDirty) now.setContentClean(page.content);
  } catch {
    // Removed or unreadable: the tab keeps its text; the next edit writes the file again.
  }
}

export function useFileChangedListener(): void {
  useBridgeEvent<FileChangedPayload>("file-changed", (p) => void onFileChanged(p));
}
