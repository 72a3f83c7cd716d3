import type { EngineState } from "./syncStatusStore";

// Gathers local edits into pushes and runs full syncs (pull, then the pending pushes) with
// retries while the network is away.

export const DEBOUNCE_MS = 200;
export const RETRY_DELAYS_MS = [1000, 2000, 4000, 10000, 30000];

export interface SyncEngineDeps {
  pullAll(since: string | undefined): Promise<string | undefined>;
  pushPath(path: string, opts?: { forceFresh?: boolean }): Promise<void>;
  getLastPullAt(): Promise<string | undefined>;
  setLastPullAt(at: string): Promise<void>;
  refreshTabStatuses(): Promise<void>;
  setState(state: EngineState): void;
  // Work a full sync owes from earlier runs: deletions that did not reach the cloud, and
  // the paths of pages whose edits have not (gives them to queue).
  pendingWork(): Promise<{ paths: string[]; failures: unknown[] }>;
  debounceMs?: number;
  retryDelaysMs?: number[];
}

export function isTransient(e: unknown): boolean {
  const text = (e instanceof Error ? e.message : typeof e === "object" && e && "message" in e ? String(e.message) : String(e)).toLowerCase();
  return ["network", "timeout", "failed to fetch", "disconnected"].some((w) => text.includes(w));
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export class SyncEngine {
  debounceTimer: ReturnType<typeof setTimeout> | null = null;
  running = false;
  flushing = false;
  flushPending = false;
  dirtyQueue = new Set<string>();
  private stopped = false;
  private currentFlush: Promise<unknown[]> | null = null;

  constructor(private readonly deps: SyncEngineDeps) {}

  start(): void {
    this.stopped = false;
    this.setState("idle");
  }

  stop(): void {
    this.stopped = true;
    this.cancelDebounce();
    this.dirtyQueue.clear();
    this.flushPending = false;
    this.setState("unconfigured");
  }

  setState(state: EngineState): void {
    this.deps.setState(state);
  }

  notifyLocalChange(path: string): void {
    this.dirtyQueue.add(path);
    this.cancelDebounce();
    this.debounceTimer = setTimeout(() => {
      this.debounceTimer = null;
      void this.flushAndRetry();
    }, this.deps.debounceMs ?? DEBOUNCE_MS);
  }

  async syncNow(): Promise<void> {
    this.cancelDebounce();
    await this.flushDirty();
    await this.runFullSync();
  }

  // A flush started by an edit: a push that failed is not dropped but retried by a full
  // sync, which shows "offline" while it waits.
  private async flushAndRetry(): Promise<void> {
    const failures = await this.flushDirty();
    if (failures.length === 0 || this.stopped) return;
    await this.runFullSync().catch((e) => console.error("[sync] retry after failed push failed", e));
  }

  // Pushes the queued paths and gives the failures. A call made while a flush runs has its
  // paths pushed by that flush's next pass and waits for it, so that a full sync never
  // reports success while a push of its pages failed.
  flushDirty(): Promise<unknown[]> {
    if (this.currentFlush) {
      this.flushPending = true;
      return this.currentFlush;
    }
    this.flushing = true;
    const run = this.flushPasses();
    // A flush with nothing to push has already ended here.
    if (this.flushing) this.currentFlush = run;
    return run;
  }

  private async flushPasses(): Promise<unknown[]> {
    const failures: unknown[] = [];
    try {
      do {
        this.flushPending = false;
        const paths = [...this.dirtyQueue];
        this.dirtyQueue.clear();
        for (const path of paths) {
          try {
            await this.deps.pushPath(path);
          } catch (e) {
            console.error(`[sync] pushPath ${path} failed`, e);
            failures.push(e);
          }
        }
      } while (this.flushPending || this.dirtyQueue.size > 0);
    } finally {
      // Cleared in the same step that ends the loop, so no later call can join a flush
      // that will not look at the queue again.
      this.flushing = false;
      this.currentFlush = null;
    }
    return failures;
  }

  async runFullSync(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.setState("syncing");
    const delays = this.deps.retryDelaysMs ?? RETRY_DELAYS_MS;
    let attempt = 0;
    try {
      for (;;) {
        try {
          await this.fullSyncOnce();
          this.setState("idle");
          await this.deps.refreshTabStatuses();
          return;
        } catch (e) {
          if (this.stopped || !isTransient(e) || attempt >= delays.length) {
            if (!this.stopped) this.setState("error");
            await this.deps.refreshTabStatuses();
            throw e;
          }
          this.setState("offline");
          await sleep(delays[attempt++]);
          this.setState("syncing");
        }
      }
    } finally {
      this.running = false;
    }
  }

  private async fullSyncOnce(): Promise<void> {
    const since = await this.deps.getLastPullAt();
    const newest = await this.deps.pullAll(since);
    if (newest) await this.deps.setLastPullAt(newest);
    const owed = await this.deps.pendingWork();
    for (const path of owed.paths) this.dirtyQueue.add(path);
    const failures = [...owed.failures, ...(await this.flushDirty())];
    if (failures.length > 0) throw failures[0];
  }

  private cancelDebounce(): void {
    if (this.debounceTimer) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }
}
