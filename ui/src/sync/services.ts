// What the shell, the tabs, the tree and the pane call of the cloud sync. The engine
// itself comes with the cloud sync; until it runs, every call here does nothing, which
// is also what these calls do for a user who is not signed in.

export { markSelfWrite, isRecentSelfWrite, writeAsSelf } from "./selfWrites";

export interface SyncEngine {
  init(wikiDir: string): Promise<void>;
  syncAll(): Promise<void>;
  notifyPageChanged(path: string): void;
  deletePage(path: string): Promise<void>;
  movePage(oldPath: string, newPath: string): Promise<void>;
  refreshDoc(path: string): Promise<void>;
  refreshTabStatuses(): void;
  uploadAsset(path: string): Promise<void>;
}

let engine: SyncEngine | null = null;

// The cloud sync installs its engine here.
export function installSyncEngine(e: SyncEngine | null): void {
  engine = e;
}

export async function initSync(opts: { wikiDir: string }): Promise<void> {
  await engine?.init(opts.wikiDir);
}

export async function syncAll(): Promise<void> {
  await engine?.syncAll();
}

export function notifyPageChanged(path: string): void {
  engine?.notifyPageChanged(path);
}

export async function syncDeletePage(path: string): Promise<void> {
  await engine?.deletePage(path).catch((e) => console.error("[sync] deleteDocument failed", e));
}

export async function syncMovePage(oldPath: string, newPath: string): Promise<void> {
  await engine?.movePage(oldPath, newPath).catch((e) => console.error("[sync] movePage failed", e));
}

export async function refreshDocFromCloud(path: string): Promise<void> {
  await engine?.refreshDoc(path).catch((e) => console.error("[sync] refreshDocFromCloud failed", e));
}

export function refreshTabStatuses(): void {
  engine?.refreshTabStatuses();
}

export function syncUploadAsset(path: string): void {
  engine?.uploadAsset(path).catch((e) => console.error("[sync] uploadAsset failed", e));
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}
