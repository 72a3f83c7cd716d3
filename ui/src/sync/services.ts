// What the shell, the tabs, the tree and the pane call of the cloud sync: the page's one
// sync runtime, over the back end's commands, the SQL plugin and the cloud client. Every
// call does nothing while no user is signed in.

import { useCurrentDocStore } from "../stores/currentDocStore";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { authSession } from "./authSession";
import { cloudBackend } from "./cloudBackend";
import * as login from "./loginSync";
import { sqlPlugin } from "./syncDatabase";
import { SyncRuntime, type SyncUiHooks } from "./syncRuntime";
import { syncStatusStore } from "./syncStatusStore";
import { commandFiles } from "./wikiFiles";

export { markSelfWrite, isRecentSelfWrite, writeAsSelf } from "./selfWrites";
export { sha256Hex } from "./contentHash";

const pageUi: SyncUiHooks = {
  tabPaths: () => useTabsStore.getState().tabs.flatMap((t) => (t.path ? [t.path] : [])),
  setTabSyncStatus: (path, status) => useTabsStore.getState().setTabSyncStatus(path, status),
  currentPage() {
    const { currentPath, isDirty } = useCurrentDocStore.getState();
    return currentPath ? { path: currentPath, dirty: isDirty } : null;
  },
  setContentClean: (text) => useCurrentDocStore.getState().setContentClean(text),
};

export const syncRuntime = new SyncRuntime({
  files: commandFiles,
  sql: sqlPlugin,
  backend: cloudBackend,
  auth: authSession,
  status: syncStatusStore,
  ui: pageUi,
  openWikiDir: () => useWikiTreeStore.getState().wikiDir,
});

export async function initSync(opts: { wikiDir: string }): Promise<void> {
  await syncRuntime.initSync(opts);
  await login.resumeLoginSync(syncRuntime);
}

export function syncAll(): Promise<void> {
  return login.syncAll(syncRuntime);
}

export function notifyPageChanged(path: string): void {
  syncRuntime.notifyPageChanged(path);
}

export async function syncDeletePage(path: string): Promise<void> {
  await syncRuntime.syncDeletePage(path).catch((e) => console.error("[sync] deleteDocument failed", e));
}

export async function syncMovePage(oldPath: string, newPath: string): Promise<void> {
  await syncRuntime.syncMovePage(oldPath, newPath).catch((e) => console.error("[sync] movePage failed", e));
}

export function refreshDocFromCloud(path: string): Promise<void> {
  return syncRuntime.refreshDocFromCloud(path);
}

export function refreshTabStatuses(): void {
  syncRuntime.refreshTabStatuses().catch((e) => console.error("[sync] refreshTabStatuses failed", e));
}

export function syncUploadAsset(path: string): void {
  void login.syncUploadAsset(syncRuntime, path);
}
