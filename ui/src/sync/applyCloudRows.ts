import type { CloudDoc } from "./cloudBackend";
import type { Manifest, ManifestRow } from "./syncDatabase";
import { isSafeCloudPath } from "./wikiFiles";
import { sha256Hex } from "./contentHash";
import { splitMd } from "../workspace/paths";

// Applying a cloud `documents` row to the wiki folder and the manifest. Nothing is merged:
// where both sides changed, the local text stays and the cloud's text becomes a conflict
// copy beside the page.

export interface ApplyContext {
  manifest: Manifest;
  readLocal(path: string): Promise<string | undefined>;
  writeLocal(path: string, text: string, mtime?: number): Promise<void>;
  deleteLocal(path: string): Promise<void>;
  writeConflictSibling(path: string, text: string): Promise<string>;
  deviceId: string;
}

export type ApplyOutcome = "pull" | "noop" | "push" | "conflict" | "delete-local" | "conflict-on-delete" | "move" | "refused";

export type SyncAction =
  | { kind: "noop" | "push" }
  | { kind: "pull" | "conflict"; content: string; version: number; hash: string }
  | { kind: "delete-local" | "conflict-on-delete"; version: number };

// The page changed here since the last version both sides agreed on.
export const localChanged = (m: ManifestRow) => m.status === "dirty" || m.local_hash !== m.synced_hash;

export function decideSyncAction(m: ManifestRow, c: CloudDoc): SyncAction {
  if (c.deletedAt) return { kind: localChanged(m) ? "conflict-on-delete" : "delete-local", version: c.version };
  if (c.contentHash === m.local_hash) return { kind: "noop" };
  const remoteChanged = c.contentHash !== m.synced_hash;
  if (!localChanged(m) && !remoteChanged) return { kind: "noop" };
  if (!remoteChanged) return { kind: "push" };
  const carried = { content: c.content, version: c.version, hash: c.contentHash };
  return localChanged(m) ? { kind: "conflict", ...carried } : { kind: "pull", ...carried };
}

const two = (n: number) => String(n).padStart(2, "0");

export function conflictCopyPath(path: string, time: Date, deviceMark: string): string {
  const stamp =
    `${time.getUTCFullYear().toString().padStart(4, "0")}${two(time.getUTCMonth() + 1)}${two(time.getUTCDate())}` +
    `-${two(time.getUTCHours())}${two(time.getUTCMinutes())}${two(time.getUTCSeconds())}`;
  const ending = `.conflict-${stamp}-${deviceMark.slice(0, 8)}`;
  const { stem, isMd } = splitMd(path);
  return `${stem}${ending}${isMd ? ".md" : ""}`;
}

export function mtimeOf(updatedAt: string | null | undefined): number | undefined {
  if (!updatedAt) return undefined;
  const ms = Date.parse(updatedAt);
  return Number.isNaN(ms) ? undefined : Math.floor(ms / 1000);
}

const cleanRow = (path: string, c: CloudDoc): ManifestRow => ({
  path,
  document_id: c.id,
  local_hash: c.contentHash,
  synced_hash: c.contentHash,
  synced_version: c.version,
  status: "clean",
});

export async function applyCloudDoc(ctx: ApplyContext, c: CloudDoc): Promise<ApplyOutcome> {
  // A row naming a place outside the wiki folder, or one of the program's own folders, is
  // never written.
  if (!isSafeCloudPath(c.path)) {
    console.error("[sync] refused cloud row with an unsafe path:", JSON.stringify(c.path));
    return "refused";
  }
  const m = await ctx.manifest.get(c.path);
  if (!m) {
    if (c.deletedAt) return "noop";
    const moved = await ctx.manifest.getById(c.id);
    if (moved) return applyCloudMove(ctx, moved, c);
    return applyUntracked(ctx, c);
  }
  const action = decideSyncAction(m, c);
  switch (action.kind) {
    case "noop":
      // The same text on both sides: agree on the cloud's version, so that a push the
      // cloud accepted but whose answer never arrived is not sent again.
      if (c.contentHash === m.local_hash && (m.synced_hash !== c.contentHash || m.synced_version !== c.version)) {
        await ctx.manifest.markSynced(c.path, c.contentHash, c.version);
      }
      return "noop";
    case "push":
      return "push";
    case "pull":
      await ctx.writeLocal(c.path, action.content, mtimeOf(c.updatedAt));
      await ctx.manifest.upsert({ ...m, document_id: c.id, local_hash: action.hash, synced_hash: action.hash, synced_version: action.version, status: "clean" });
      return "pull";
    case "conflict":
      await ctx.writeConflictSibling(c.path, action.content);
      // The cloud holds one live document per path: a page made here under a path another
      // device made first becomes that document, or its push could never be accepted.
      await ctx.manifest.upsert({ ...m, document_id: c.id, synced_hash: action.hash, synced_version: action.version, status: "dirty" });
      return "conflict";
    case "delete-local":
      await ctx.deleteLocal(c.path);
      await ctx.manifest.remove(c.path);
      return "delete-local";
    case "conflict-on-delete": {
      const local = await ctx.readLocal(c.path);
      if (local !== undefined) await ctx.writeConflictSibling(c.path, local);
      await ctx.deleteLocal(c.path);
      await ctx.manifest.remove(c.path);
      return "conflict-on-delete";
    }
  }
}

// A page at the row's path that the manifest does not track has never been agreed with the
// cloud: when its text differs, it stays and the cloud text becomes a conflict copy.
async function applyUntracked(ctx: ApplyContext, c: CloudDoc): Promise<ApplyOutcome> {
  const local = await ctx.readLocal(c.path);
  const localHash = local === undefined ? undefined : await sha256Hex(local);
  if (localHash !== undefined && localHash !== c.contentHash) {
    await ctx.writeConflictSibling(c.path, c.content);
    await ctx.manifest.upsert({ ...cleanRow(c.path, c), local_hash: localHash, status: "dirty" });
    return "conflict";
  }
  if (local === undefined) await ctx.writeLocal(c.path, c.content, mtimeOf(c.updatedAt));
  await ctx.manifest.upsert(cleanRow(c.path, c));
  return "pull";
}

// Text already at the target of a move that is not the moved page's is kept as a copy.
async function keepTarget(ctx: ApplyContext, path: string, incoming: string | undefined): Promise<void> {
  const existing = await ctx.readLocal(path);
  if (existing !== undefined && existing !== incoming) await ctx.writeConflictSibling(path, existing);
}

export async function applyCloudMove(ctx: ApplyContext, m: ManifestRow, c: CloudDoc): Promise<ApplyOutcome> {
  const local = localChanged(m);
  const remote = c.contentHash !== m.synced_hash;
  const text = await ctx.readLocal(m.path);
  await keepTarget(ctx, c.path, local ? text : c.content);
  if (text !== undefined) {
    await ctx.writeLocal(c.path, text, mtimeOf(c.updatedAt));
    await ctx.deleteLocal(m.path);
  }
  await ctx.manifest.rename(m.path, c.path);
  const base = { path: c.path, document_id: c.id, synced_hash: c.contentHash, synced_version: c.version };
  if (local && remote) {
    await ctx.writeConflictSibling(c.path, c.content);
    await ctx.manifest.upsert({ ...base, local_hash: m.local_hash, status: "dirty" });
    return "conflict";
  }
  if (local) {
    await ctx.manifest.upsert({ ...base, local_hash: m.local_hash, status: "dirty" });
    return "move";
  }
  await ctx.writeLocal(c.path, c.content, mtimeOf(c.updatedAt));
  await ctx.manifest.upsert(cleanRow(c.path, c));
  return "move";
}
