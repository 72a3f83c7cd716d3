import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";

// The sync's state as the status line and the account panel show it.

export type EngineState = "unconfigured" | "idle" | "syncing" | "offline" | "error";
export type LoginSyncPhase = "idle" | "planning" | "pulling" | "uploading" | "assets-pulling" | "assets-uploading" | "done";

export interface LoginSyncPlan {
  toPull: string[];
  toPush: string[];
  conflicts: string[];
  skipped: number;
}

export interface LoginSyncProgress {
  phase: LoginSyncPhase;
  plan: LoginSyncPlan | null;
  pullDone: number;
  pullTotal: number;
  uploadDone: number;
  uploadTotal: number;
  assetPullDone: number;
  assetPullTotal: number;
  assetPushDone: number;
  assetPushTotal: number;
  conflicts: string[];
  error: string | null;
}

export interface SyncStatusState {
  engineState: EngineState;
  userEmail: string | null;
  syncProgress: { done: number; total: number } | null;
  loginSync: LoginSyncProgress;
  setEngineState(s: EngineState): void;
  setUserEmail(email: string | null): void;
  setSyncProgress(p: { done: number; total: number } | null): void;
  setLoginSync(patch: Partial<LoginSyncProgress>): void;
  resetLoginSync(): void;
  appendLoginConflict(path: string): void;
}

export const initialLoginSync = (): LoginSyncProgress => ({
  phase: "idle",
  plan: null,
  pullDone: 0,
  pullTotal: 0,
  uploadDone: 0,
  uploadTotal: 0,
  assetPullDone: 0,
  assetPullTotal: 0,
  assetPushDone: 0,
  assetPushTotal: 0,
  conflicts: [],
  error: null,
});

export type SyncStatusStore = StoreApi<SyncStatusState>;

export function createSyncStatusStore(): SyncStatusStore {
  return createStore<SyncStatusState>()((set, get) => ({
    engineState: "unconfigured",
    userEmail: null,
    syncProgress: null,
    loginSync: initialLoginSync(),
    setEngineState: (engineState) => set({ engineState }),
    setUserEmail: (userEmail) => set({ userEmail }),
    setSyncProgress: (syncProgress) => set({ syncProgress }),
    setLoginSync: (patch) => set({ loginSync: { ...get().loginSync, ...patch } }),
    resetLoginSync: () => set({ loginSync: initialLoginSync() }),
    appendLoginConflict(path) {
      const ls = get().loginSync;
      if (ls.phase === "idle" || ls.phase === "done") return;
      set({ loginSync: { ...ls, conflicts: [...ls.conflicts, path] } });
    },
  }));
}

export const syncStatusStore: SyncStatusStore = createSyncStatusStore();

export function useSyncStatus<T>(select: (s: SyncStatusState) => T): T {
  return useStore(syncStatusStore, select);
}
