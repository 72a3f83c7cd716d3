import { applyCloudDoc, conflictCopyPath, localChanged, type ApplyContext } from "./applyCloudRows";
import type { AuthSession } from "./authSession";
import type { CloudBackend } from "./cloudBackend";
import { sha256Hex } from "./contentHash";
import { openSyncDatabase, readMeta, writeMeta, type ManifestRow, type SqlPlugin, type SyncDatabase } from "./syncDatabase";
import { SyncEngine } from "./syncEngine";
import type { SyncStatusStore } from "./syncStatusStore";
import { parentOf, splitMd } from "../workspace/paths";
import type { WikiFiles } from "./wikiFiles";

// The sync state of one page: the open sync database, the wiki folder, the running engine
// and the generation that stale work checks. The program has one; tests make one per
// installation.

export type TabSyncStatus = "clean" | "pending" | "conflict";

// What the sync touches of the rest of the interface: the tabs' sync dots and the open editor.
export interface SyncUiHooks {
  tabPaths(): string[];
  setTabSyncStatus(path: string, status: TabSyncStatus): void;
  currentPage(): { path: string; dirty: boolean } | null;
  setContentClean(text: string): void;
}

export interface SyncRuntimeDeps {
  files: WikiFiles;
  sql: SqlPlugin;
  backend: CloudBackend;
  auth: AuthSession;
  status: SyncStatusStore;
  ui?: SyncUiHooks;
  // The wiki folder the interface has open, for a sign-in made before the sync was told of
  // it (the first-run card signs in before the workspace starts the sync).
  openWikiDir?: () => string | null;
  debounceMs?: number;
  retryDelaysMs?: number[];
  stepLimitMs?: number;
  now?: () => Date;
}

export class SyncRuntime {
  engine: SyncEngine | null = null;
  db: SyncDatabase | null = null;
  wikiDir: string | null = null;
  generation = 0;
  // The sign-in sync last started by the account flows (they do not wait for it).
  loginSyncTask: Promise<void> | null = null;
  private chains = new Map<string, Promise<void>>();

  constructor(readonly deps: SyncRuntimeDeps) {}

  get files(): WikiFiles {
    return this.deps.files;
  }
  get backend(): CloudBackend {
    return this.deps.backend;
  }
  get status() {
    return this.deps.status.getState();
  }
  now(): Date {
    return this.deps.now?.() ?? new Date();
  }

  knownWikiDir(): string | null {
    return this.wikiDir ?? this.deps.openWikiDir?.() ?? null;
  }

  bumpSyncGeneration(): void {
    this.generation += 1;
  }

  rel(path: string): string {
    const dir = this.wikiDir?.replace(/\/+$/, "");
    return dir && path.startsWith(`${dir}/`) ? path.slice(dir.length + 1) : path;
  }

  abs(rel: string): Promise<string> {
    return this.files.join(this.wikiDir ?? "", rel);
  }

  async initSync({ wikiDir }: { wikiDir: string }): Promise<void> {
    this.wikiDir = wikiDir;
    this.db = await openSyncDatabase(this.files, this.deps.sql, wikiDir);
    const user = await this.deps.auth.restore();
    if (!user) {
      this.takeEngine()?.stop();
      this.status.setEngineState("unconfigured");
      return;
    }
    this.status.setUserEmail(user.email);
    this.startSyncEngine();
  }

  takeEngine(): SyncEngine | null {
    const engine = this.engine;
    this.engine = null;
    return engine;
  }

  startSyncEngine(): void {
    this.takeEngine()?.stop();
    this.engine = new SyncEngine({
      pullAll: (since) => this.pullAll(since),
      pushPath: (path, opts) => this.pushPath(path, opts),
      getLastPullAt: () => readMeta(this.db!.sql, "last_pull_at"),
      setLastPullAt: (at) => writeMeta(this.db!.sql, "last_pull_at", at),
      refreshTabStatuses: () => this.refreshTabStatuses(),
      setState: (s) => this.status.setEngineState(s),
      pendingWork: () => this.pendingWork(),
      debounceMs: this.deps.debounceMs,
      retryDelaysMs: this.deps.retryDelaysMs,
    });
    this.engine.start();
  }

  notifyPageChanged(path: string): void {
    this.engine?.notifyLocalChange(this.rel(path));
  }

  async syncDeletePage(path: string): Promise<void> {
    if (!this.engine || !this.db) return;
    const rel = this.rel(path);
    const row = await this.db.manifest.get(rel);
    if (!row) return;
    try {
      await this.backend.deleteDocument({ documentId: row.document_id, expectedVersion: row.synced_version ?? 0 });
    } catch (e) {
      console.error("[sync] deleteDocument failed", e);
      // Kept to be sent again by the next full sync, so the page does not live on in the cloud.
      await this.db.sql.execute(
        "insert or replace into sync_tombstones (document_id, path, synced_version, deleted_at) values (?, ?, ?, ?)",
        [row.document_id, rel, row.synced_version, this.now().getTime()],
      );
    }
    await this.db.manifest.remove(rel);
  }

  async syncMovePage(oldPath: string, newPath: string): Promise<"untracked" | "collision" | "moved" | undefined> {
    if (!this.engine || !this.db) return undefined;
    const [from, to] = [this.rel(oldPath), this.rel(newPath)];
    const { manifest } = this.db;
    const row = await manifest.get(from);
    if (!row) {
      this.engine.notifyLocalChange(to);
      return "untracked";
    }
    const target = await manifest.get(to);
    if (target && target.document_id !== row.document_id) {
      console.warn("[sync] move target already tracked by another document; skipping manifest move", { oldPath: from, newPath: to });
      return "collision";
    }
    await manifest.rename(from, to);
    await manifest.upsert({ ...row, path: to, status: "dirty" });
    this.engine.notifyLocalChange(to);
    return "moved";
  }

  async refreshDocFromCloud(path: string): Promise<void> {
    if (!this.engine || !this.db || !this.wikiDir) return;
    const rel = this.rel(path);
    if (!rel) return;
    try {
      const doc = await this.backend.getDocByPath(rel);
      if (doc) await applyCloudDoc(await this.makeApplyContext(), doc);
    } catch (e) {
      console.error("[sync] refreshDocFromCloud failed", path, e);
    }
  }

  async refreshTabStatuses(): Promise<void> {
    const ui = this.deps.ui;
    if (!this.db || !ui) return;
    const rows = new Map((await this.db.manifest.list()).map((r) => [r.path, r]));
    for (const tab of ui.tabPaths()) {
      const status = rows.get(this.rel(tab))?.status;
      ui.setTabSyncStatus(tab, status === "conflicted" ? "conflict" : status === "dirty" ? "pending" : "clean");
    }
  }

  async makeApplyContext(): Promise<ApplyContext> {
    const { files } = this;
    const deviceId = await this.db!.getDeviceId();
    return {
      manifest: this.db!.manifest,
      deviceId,
      readLocal: async (rel) => {
        const p = await this.abs(rel);
        return (await files.pathExists(p)) ? files.readPage(p) : undefined;
      },
      writeLocal: async (rel, text, mtime) => {
        await this.ensureParent(rel);
        await files.writePage(await this.abs(rel), text, mtime);
        this.refreshOpenEditor(rel, text);
      },
      deleteLocal: async (rel) => {
        const p = await this.abs(rel);
        if (await files.pathExists(p)) await files.deletePage(p);
      },
      writeConflictSibling: (rel, text) => this.writeConflictCopy(rel, text, deviceId),
    };
  }

  // Writes `text` as a conflict copy of the page `rel`; a copy already made in the same
  // second is never overwritten, and a copy of the same text made by an earlier, interrupted
  // run is used again instead of a second one.
  async writeConflictCopy(rel: string, text: string, deviceId: string): Promise<string> {
    const earlier = await this.existingCopy(rel, text);
    if (earlier) {
      this.status.appendLoginConflict(earlier);
      return earlier;
    }
    const base = conflictCopyPath(rel, this.now(), deviceId.slice(0, 8));
    let copy = base;
    for (let n = 2; await this.files.pathExists(await this.abs(copy)); n++) {
      if ((await this.files.readPage(await this.abs(copy))) === text) break;
      const { stem, isMd } = splitMd(base);
      copy = `${stem}-${n}${isMd ? ".md" : ""}`;
    }
    await this.ensureParent(copy);
    await this.files.writePage(await this.abs(copy), text);
    this.status.appendLoginConflict(copy);
    return copy;
  }

  private async existingCopy(rel: string, text: string): Promise<string | undefined> {
    const { stem } = splitMd(rel);
    const pages = await this.files.listPagePaths(this.wikiDir!).catch(() => [] as string[]);
    for (const page of pages.filter((p) => p.startsWith(`${stem}.conflict-`))) {
      if ((await this.files.readPage(await this.abs(page)).catch(() => undefined)) === text) return page;
    }
    return undefined;
  }

  private async ensureParent(rel: string): Promise<void> {
    await this.files.ensureDir(await this.abs(parentOf(rel))).catch(() => {});
  }

  private refreshOpenEditor(rel: string, text: string): void {
    const page = this.deps.ui?.currentPage();
    if (!page) return;
    if (page.dirty) return console.log("[sync] skip editor refresh — tab is dirty:", page.path);
    const editorRel = this.rel(page.path);
    if (editorRel !== rel) return console.log("[sync] skip editor refresh — path mismatch:", { editorRel, relPath: rel });
    console.log("[sync] refreshing open editor:", rel, "len=", text.length);
    this.deps.ui!.setContentClean(text);
  }

  async pullAll(since: string | undefined): Promise<string | undefined> {
    const gen = this.generation;
    const stale = () => gen !== this.generation;
    const total = await this.backend.countDocuments(since).catch(() => 0);
    console.log("[sync] pullAll since=", since, "total=", total);
    if (stale()) return undefined;
    this.status.setSyncProgress({ done: 0, total });
    let newest: string | undefined;
    let done = 0;
    try {
      const ctx = await this.makeApplyContext();
      for await (const doc of this.backend.pullDocuments(since)) {
        console.log("[sync] pullAll row", doc.path, "hash=", doc.contentHash.slice(0, 8), "updated_at=", doc.updatedAt);
        await applyCloudDoc(ctx, doc);
        done += 1;
        if (doc.updatedAt && (!newest || doc.updatedAt > newest)) newest = doc.updatedAt;
        if (stale()) return newest;
        this.status.setSyncProgress({ done, total: Math.max(total, done) });
      }
    } finally {
      if (!stale()) this.status.setSyncProgress(null);
    }
    return newest;
  }

  // Pushes of one path never overlap: each waits for the one asked before it.
  pushPath(rel: string, opts: { forceFresh?: boolean } = {}): Promise<void> {
    const previous = this.chains.get(rel) ?? Promise.resolve();
    const mine: Promise<void> = previous.catch(() => {}).then(() => this.pushOne(rel, opts));
    const entry = mine.catch(() => {});
    this.chains.set(rel, entry);
    void entry.then(() => {
      if (this.chains.get(rel) === entry) this.chains.delete(rel);
    });
    return mine;
  }

  private async pushOne(rel: string, { forceFresh = false }: { forceFresh?: boolean }): Promise<void> {
    if (!this.db || !this.wikiDir) return;
    const { manifest } = this.db;
    const abs = await this.abs(rel);
    if (!(await this.files.pathExists(abs))) return console.log("[push] skip — file gone:", rel);
    const text = await this.files.readPage(abs);
    const hash = await sha256Hex(text);
    let row = await manifest.get(rel);
    const fresh = (): ManifestRow => ({
      path: rel,
      document_id: crypto.randomUUID(),
      local_hash: hash,
      synced_hash: null,
      synced_version: null,
      status: "dirty",
    });
    if (!row || forceFresh || row.local_hash !== hash) {
      row = !row || forceFresh ? fresh() : { ...row, local_hash: hash, status: "dirty" };
      await manifest.upsert(row);
    }
    const started = Date.now();
    const outcome = await this.pushIfChanged(row, text, hash);
    console.log(`[push] ${outcome.status} ${Date.now() - started}ms ${rel}`);
    if (outcome.status === "conflict") await this.settlePushConflict(rel, hash, outcome.serverVersion, outcome.serverContent);
  }

  private async pushIfChanged(row: ManifestRow, text: string, hash: string) {
    if (row.status === "clean" && row.synced_hash === hash) return { status: "noop" as const };
    const answer = await this.backend.pushDocument({
      documentId: row.document_id,
      path: row.path,
      content: text,
      contentHash: hash,
      expectedVersion: row.synced_version ?? 0,
      deviceId: await this.db!.getDeviceId(),
    });
    if (answer.status === "ok") await this.db!.manifest.markSynced(row.path, hash, answer.version);
    return answer;
  }

  private async settlePushConflict(rel: string, hash: string, serverVersion: number, serverContent: string): Promise<void> {
    const { manifest } = this.db!;
    const serverHash = await sha256Hex(serverContent);
    if (serverHash === hash) {
      await manifest.markSynced(rel, serverHash, serverVersion);
      console.log("[push] conflict-with-equal-content; aligned manifest, no sibling", rel);
      return;
    }
    await this.writeConflictCopy(rel, serverContent, await this.db!.getDeviceId());
    const row = await manifest.get(rel);
    if (row) await manifest.upsert({ ...row, synced_hash: serverHash, synced_version: serverVersion, status: "dirty" });
  }

  // What a full sync owes from earlier runs: deletions to send again, and pages whose
  // pushes have not gone through.
  private async pendingWork(): Promise<{ paths: string[]; failures: unknown[] }> {
    const { sql, manifest } = this.db!;
    const failures: unknown[] = [];
    const tombstones = await sql.select<{ document_id: string; synced_version: number | null }>("select * from sync_tombstones");
    for (const t of tombstones) {
      try {
        await this.backend.deleteDocument({ documentId: t.document_id, expectedVersion: t.synced_version ?? 0 });
        await sql.execute("delete from sync_tombstones where document_id = ?", [t.document_id]);
      } catch (e) {
        failures.push(e);
      }
    }
    const paths = (await manifest.list()).filter(localChanged).map((r) => r.path);
    return { paths, failures };
  }
}
