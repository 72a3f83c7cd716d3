import { useEffect } from "react";
import { commandApi } from "../commands/commandApi";
import { textForSave, useCurrentDocStore } from "../stores/currentDocStore";
import { writeOwnEdits } from "../stores/outsideChanges";
import { useTabsStore } from "../stores/tabsStore";
import { notifyPageChanged } from "../sync/services";

export const AUTOSAVE_DELAY_MS = 500;

function patchTabsOfPath(path: string, patch: { isDirty?: boolean; isError?: boolean }) {
  useTabsStore.setState((s) => ({ tabs: s.tabs.map((t) => (t.path === path ? { ...t, ...patch } : t)) }));
}

// Writes the open page's text, read from the editor now. Text typed while the write runs
// stays dirty, so the save that its edit started writes it too. A failed write marks the
// page's tabs, keeps the text dirty and throws.
export async function saveOpenPage(path: string): Promise<void> {
  const doc = useCurrentDocStore.getState;
  if (doc().currentPath !== path) return;
  const { text, unchangedSince } = textForSave();
  try {
    if (!(await writeOwnEdits(path, text))) {
      // The user kept the version on disk.
      const page = await commandApi.readPage(path);
      if (doc().currentPath === path) doc().setContentClean(page.content);
      patchTabsOfPath(path, { isDirty: false, isError: false });
      return;
    }
    const unchanged = unchangedSince();
    if (unchanged) doc().markClean();
    patchTabsOfPath(path, unchanged ? { isDirty: false, isError: false } : { isError: false });
    notifyPageChanged(path);
  } catch (e) {
    patchTabsOfPath(path, { isError: true });
    throw e;
  }
}

export async function autosaveNow(path: string): Promise<void> {
  try {
    await saveOpenPage(path);
  } catch (e) {
    console.error("Auto-save failed:", e);
  }
}

// Writes the open Markdown page 500 ms after its last edit. The timer follows the store
// directly: a hook reading the text version would draw the whole pane again on every keystroke.
export function useAutosave(): void {
  const kind = useTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.kind ?? "markdown");
  useEffect(() => {
    if (kind !== "markdown") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = (d: { isDirty: boolean; currentPath: string | null }) => {
      clearTimeout(timer);
      timer = undefined;
      const path = d.currentPath;
      if (d.isDirty && path) timer = setTimeout(() => void autosaveNow(path), AUTOSAVE_DELAY_MS);
    };
    arm(useCurrentDocStore.getState());
    const stop = useCurrentDocStore.subscribe((d, was) => {
      if (d.textVersion !== was.textVersion || d.isDirty !== was.isDirty || d.currentPath !== was.currentPath) arm(d);
    });
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [kind]);

  // Leaving the page: start the pending write at once rather than drop it.
  useEffect(() => {
    const flush = () => {
      const d = useCurrentDocStore.getState();
      if (d.isDirty && d.currentPath && kind === "markdown") void autosaveNow(d.currentPath);
    };
    window.addEventListener("pagehide", flush);
    return () => window.removeEventListener("pagehide", flush);
  }, [kind]);
}
