import { toBase64 } from "../editor/images/insertImageFile";
import { applyCloudDoc } from "./applyCloudRows";
import type { CloudAsset, CloudBackend } from "./cloudBackend";
import { sha256Hex, sha256HexBytes } from "./contentHash";
import { readMeta, writeMeta } from "./syncDatabase";
import type { SyncRuntime } from "./syncRuntime";
import type { LoginSyncPlan, LoginSyncProgress } from "./syncStatusStore";
import { parentOf } from "../workspace/paths";
import { isSafeCloudPath } from "./wikiFiles";

// The sync run once after every sign-in, and the reconciliation of attachments that also
// follows every full sync.

export const POOL_SIZE = 6;
export const STEP_LIMIT_MS = 20000;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function withTimeout<T>(work: Promise<T>, limitMs: number, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} timed out after ${limitMs}ms`)), limitMs);
    work.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}

export async function runPool<T>(items: T[], size: number, worker: (item: T, index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const i = next++;
      await worker(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(size, items.length) }, lane));
}

export function base64ToBytes(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  return toBase64(bytes.slice().buffer);
}

export async function pushAsset(args: { backend: CloudBackend; bytes: Uint8Array; path: string; knownHash?: string; documentId?: string }) {
  const contentHash = args.knownHash ?? (await sha256HexBytes(args.bytes));
  const id = args.documentId ?? crypto.randomUUID();
  return args.backend.uploadAsset({ id, path: args.path, bytes: args.bytes, contentHash });
}

export async function syncAll(rt: SyncRuntime): Promise<void> {
  if (!rt.engine) return;
  await rt.engine.syncNow();
  void reconcileAssets(rt);
}

// Started without waiting for it: every failure, the check that the file exists too, ends here.
export async function syncUploadAsset(rt: SyncRuntime, path: string): Promise<void> {
  if (!rt.engine || !rt.wikiDir) return;
  try {
    if (!(await rt.files.pathExists(path))) return;
    const bytes = base64ToBytes(await rt.files.readBinaryBase64(path));
    await pushAsset({ backend: rt.backend, bytes, path: rt.rel(path) });
  } catch (e) {
    console.error("[sync] uploadAsset failed", e);
  }
}

// Set while a sign-in sync has not run to its end, so that a program killed in the middle
// of one runs it again at its next start instead of leaving pages unsynced.
const PENDING_KEY = "login_sync_pending";

export async function runLoginSync(rt: SyncRuntime): Promise<void> {
  // A sign-out or account deletion meanwhile makes this run stale: it then leaves the
  // progress as they reset it.
  const gen = rt.generation;
  const progress = (patch: Partial<LoginSyncProgress>) => gen === rt.generation && rt.status.setLoginSync(patch);
  rt.status.resetLoginSync();
  progress({ phase: "planning" });
  try {
    const wikiDir = rt.knownWikiDir();
    if (wikiDir) await rt.initSync({ wikiDir });
    if (!rt.db || !rt.wikiDir || !rt.engine) return void progress({ phase: "done" });
    await writeMeta(rt.db.sql, PENDING_KEY, "1");
    const plan = await planLoginSync(rt);
    console.log("[loginSync] plan:", { toPull: plan.toPull.length, toPush: plan.toPush.length, conflicts: plan.conflicts.length, skipped: plan.skipped });
    progress({ plan });
    await executeLoginSync(rt, plan);
    if (gen === rt.generation) await rt.db.sql.execute("delete from sync_meta where k = ?", [PENDING_KEY]);
    progress({ phase: "done" });
  } catch (e) {
    console.error("[loginSync] flow failed:", e);
    progress({ phase: "done", error: messageOf(e) });
  }
}

// Called after the program's start-up initialisation: runs again a sign-in sync that an
// earlier run of the program did not finish.
export async function resumeLoginSync(rt: SyncRuntime): Promise<void> {
  if (!rt.engine || !rt.db || !(await readMeta(rt.db.sql, PENDING_KEY))) return;
  console.log("[loginSync] resuming an unfinished sign-in sync");
  rt.loginSyncTask = runLoginSync(rt);
}

export async function planLoginSync(rt: SyncRuntime): Promise<LoginSyncPlan> {
  const plan: LoginSyncPlan = { toPull: [], toPush: [], conflicts: [], skipped: 0 };
  if (!rt.db || !rt.wikiDir) return plan;
  const cloud = new Map((await rt.backend.listCloudDocs()).map((d) => [d.path, d]));
  // Pages inside hidden folders (the snapshots) are the program's own copies, not pages to sync.
  const local = (await rt.files.listPagePaths(rt.wikiDir)).filter((p) => p.endsWith(".md") && !hasHiddenSegment(p));
  const localSet = new Set(local);
  plan.toPull = [...cloud.keys()].filter((p) => !localSet.has(p));
  await Promise.all(
    local.map(async (path) => {
      const row = cloud.get(path);
      if (!row) return void plan.toPush.push(path);
      const hash = await sha256Hex(await rt.files.readPage(await rt.abs(path)));
      if (hash === row.contentHash) plan.skipped += 1;
      else plan.conflicts.push(path);
    }),
  );
  for (const list of [plan.toPull, plan.toPush, plan.conflicts]) list.sort();
  return plan;
}

export async function executeLoginSync(rt: SyncRuntime, plan: LoginSyncPlan): Promise<void> {
  if (!rt.db || !rt.wikiDir) return;
  const gen = rt.generation;
  const stale = () => gen !== rt.generation;
  const limit = rt.deps.stepLimitMs ?? STEP_LIMIT_MS;

  if (stale()) return;
  rt.status.setLoginSync({ phase: "pulling", pullTotal: plan.toPull.length, pullDone: 0 });
  for (const [i, path] of plan.toPull.entries()) {
    try {
      const doc = await rt.backend.getDocByPath(path);
      if (doc) await applyCloudDoc(await rt.makeApplyContext(), doc);
    } catch (e) {
      console.error("[loginSync] pull failed", path, e);
    }
    if (stale()) return;
    rt.status.setLoginSync({ pullDone: i + 1 });
  }

  const conflicts = new Set(plan.conflicts);
  const uploads = [...plan.toPush, ...plan.conflicts];
  rt.status.setLoginSync({ phase: "uploading", uploadTotal: uploads.length, uploadDone: 0 });
  let ok = 0;
  let failed = 0;
  let steps = 0;
  await runPool(uploads, POOL_SIZE, async (path) => {
    if (stale()) return;
    try {
      if (conflicts.has(path)) await withTimeout(takeCloudBase(rt, path), limit, `getDocByPath ${path}`);
      await withTimeout(rt.pushPath(path, { forceFresh: !conflicts.has(path) }), limit, `pushOnePath ${path}`);
      ok += 1;
    } catch (e) {
      failed += 1;
      console.error("[loginSync] push failed", path, e);
    }
    steps += 1;
    if (!stale()) rt.status.setLoginSync({ uploadDone: steps });
  });
  console.log("[loginSync] docs complete ok=", ok, "fail=", failed);
  if (!stale()) await reconcileAssets(rt);
}

// A page that differs from its cloud row: the cloud text becomes a conflict copy and the
// row takes the cloud's version as the base the local text is then pushed on.
async function takeCloudBase(rt: SyncRuntime, path: string): Promise<void> {
  const doc = await rt.backend.getDocByPath(path);
  if (!doc) return;
  const hash = await sha256Hex(await rt.files.readPage(await rt.abs(path)));
  await rt.db!.manifest.upsert({ path, document_id: doc.id, local_hash: hash, synced_hash: null, synced_version: null, status: "dirty" });
  await applyCloudDoc(await rt.makeApplyContext(), doc);
}

const hasHiddenSegment = (path: string) => path.split("/").some((s) => s.startsWith("."));
const isAttachment = (path: string) => !path.endsWith(".md") && !hasHiddenSegment(path);

interface LocalAttachment {
  path: string;
  hash: string;
  // The bytes that were hashed, kept only for a file the cloud lacks: it is uploaded as read.
  bytes?: Uint8Array;
}

// Reads every attachment once: its hash decides what moves, and a file to upload keeps the
// very bytes its hash was taken over.
async function hashLocalAttachments(
  rt: SyncRuntime,
  inCloud: (hash: string) => boolean,
): Promise<{ files: string[]; hashed: LocalAttachment[] }> {
  const files = (await rt.files.listFilesRecursive(rt.wikiDir!)).filter(isAttachment);
  const hashed: LocalAttachment[] = [];
  for (const path of files) {
    try {
      const bytes = base64ToBytes(await rt.files.readBinaryBase64(await rt.abs(path)));
      const hash = await sha256HexBytes(bytes);
      hashed.push(inCloud(hash) ? { path, hash } : { path, hash, bytes });
    } catch (e) {
      console.error("[assets] hash failed", path, e);
    }
  }
  return { files, hashed };
}

export async function reconcileAssets(rt: SyncRuntime): Promise<void> {
  if (!rt.wikiDir) return;
  const gen = rt.generation;
  const stale = () => gen !== rt.generation;
  const standalone = ["idle", "done"].includes(rt.status.loginSync.phase);
  try {
    await moveAssets(rt, stale);
  } catch (e) {
    console.error("[assets] reconcile failed:", e);
  }
  if (standalone && !stale()) rt.status.setLoginSync({ phase: "idle" });
}

async function moveAssets(rt: SyncRuntime, stale: () => boolean): Promise<void> {
  const limit = rt.deps.stepLimitMs ?? STEP_LIMIT_MS;
  const rows = await rt.backend.listCloudAssets();
  const live = rows.filter((r) => !hasHiddenSegment(r.path) && !r.deletedAt);
  for (const r of live.filter((r) => !isSafeCloudPath(r.path))) {
    console.error("[assets] refused cloud row with an unsafe path:", JSON.stringify(r.path));
  }
  const usable = live.filter((r) => isSafeCloudPath(r.path));
  const cloudHashes = new Set(usable.map((r) => r.contentHash));
  const { files, hashed: local } = await hashLocalAttachments(rt, (hash) => cloudHashes.has(hash));
  const localHashes = new Set(local.map((f) => f.hash));
  const localPaths = new Set(files);
  const toUpload = local.filter((f) => !cloudHashes.has(f.hash));
  // A local file with other bytes at the row's path is newer here: it is uploaded over the
  // row instead of being overwritten by the cloud's bytes.
  const toDownload = usable.filter((r) => !localHashes.has(r.contentHash) && !localPaths.has(r.path));
  console.log("[assets] cloud=", rows.length, "local=", local.length, "toDownload=", toDownload.length, "toUpload=", toUpload.length);
  if (toDownload.length === 0 && toUpload.length === 0) return;

  if (stale()) return;
  if (toDownload.length > 0) {
    rt.status.setLoginSync({ phase: "assets-pulling", assetPullDone: 0, assetPullTotal: toDownload.length });
    await runPool(toDownload, POOL_SIZE, async (row) => {
      if (stale()) return;
      await downloadOne(rt, row, limit).catch((e) => console.error("[assets] download failed", row.path, e));
      if (!stale()) rt.status.setLoginSync({ assetPullDone: rt.status.loginSync.assetPullDone + 1 });
    });
  }
  if (stale() || toUpload.length === 0) return;
  rt.status.setLoginSync({ phase: "assets-uploading", assetPushDone: 0, assetPushTotal: toUpload.length });
  await runPool(toUpload, POOL_SIZE, async (file) => {
    if (stale()) return;
    const bytes = file.bytes!;
    file.bytes = undefined; // let go of each file's bytes once it is sent
    try {
      await withTimeout(pushAsset({ backend: rt.backend, bytes, path: file.path, knownHash: file.hash }), limit, `uploadAsset ${file.path}`);
      console.log("[assets] uploaded", file.path, bytes.length, "bytes");
    } catch (e) {
      console.error("[assets] upload failed", file.path, e);
    }
    if (!stale()) rt.status.setLoginSync({ assetPushDone: rt.status.loginSync.assetPushDone + 1 });
  });
  console.log("[assets] reconcile complete");
}

async function downloadOne(rt: SyncRuntime, row: CloudAsset, limit: number): Promise<void> {
  const bytes = await withTimeout(rt.backend.downloadAsset(row.storageKey), limit, `downloadAsset ${row.path}`);
  await rt.files.ensureDir(await rt.abs(parentOf(row.path))).catch(() => {});
  await rt.files.writeBinaryBase64(await rt.abs(row.path), bytesToBase64(bytes));
  console.log("[assets] downloaded", row.path, row.size, "bytes");
}
