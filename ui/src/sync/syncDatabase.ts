import { invoke } from "../platform/bridge";
import type { WikiFiles } from "./wikiFiles";

// What the sync engine last agreed with the cloud, per page: `sync.db` in the wiki folder's
// `.ferrowood` folder, reached through the SQL plugin. Values are always bound, never
// written into the statement text.

export type SqlValue = string | number | null;
export type SqlRow = Record<string, unknown>;

// The SQL plugin's calls, by connection name.
export interface SqlPlugin {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: SqlValue[]): Promise<[number, number]>;
  select(db: string, query: string, values: SqlValue[]): Promise<SqlRow[]>;
}

export const sqlPlugin: SqlPlugin = {
  load: (db) => invoke<string>("plugin:sql|load", { db }),
  execute: (db, query, values) => invoke<[number, number]>("plugin:sql|execute", { db, query, values }),
  select: (db, query, values) => invoke<SqlRow[]>("plugin:sql|select", { db, query, values }),
};

export interface SqlAdapter {
  execute(query: string, values?: SqlValue[]): Promise<{ rowsAffected: number; lastInsertId: number }>;
  select<T = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
}

export function sqlAdapter(plugin: SqlPlugin, db: string): SqlAdapter {
  return {
    async execute(query, values = []) {
      const [rowsAffected, lastInsertId] = await plugin.execute(db, query, values);
      return { rowsAffected: Number(rowsAffected ?? 0), lastInsertId: Number(lastInsertId ?? 0) };
    },
    select: async <T>(query: string, values: SqlValue[] = []) => (await plugin.select(db, query, values)) as T[],
  };
}

export type ManifestStatus = "clean" | "dirty" | "conflicted";

export interface ManifestRow {
  path: string;
  document_id: string;
  local_hash: string;
  synced_hash: string | null;
  synced_version: number | null;
  status: ManifestStatus;
  updated_at?: number;
}

export interface Manifest {
  get(path: string): Promise<ManifestRow | undefined>;
  getById(documentId: string): Promise<ManifestRow | undefined>;
  rename(oldPath: string, newPath: string): Promise<void>;
  list(): Promise<ManifestRow[]>;
  upsert(row: ManifestRow): Promise<void>;
  markSynced(path: string, hash: string, version: number): Promise<void>;
  remove(path: string): Promise<void>;
}

const SCHEMA = `create table if not exists sync_manifest (
  path text primary key,
  document_id text not null unique,
  local_hash text not null,
  synced_hash text,
  synced_version integer,
  status text not null check (status in ('clean', 'dirty', 'conflicted')),
  updated_at integer not null
);
create table if not exists sync_tombstones (
  document_id text primary key,
  path text not null,
  synced_version integer,
  deleted_at integer not null
);
create table if not exists sync_meta (
  k text primary key,
  v text not null
);`;

export function manifestOf(sql: SqlAdapter, now: () => number = Date.now): Manifest {
  const first = async (query: string, value: string) => (await sql.select<ManifestRow>(query, [value]))[0];
  return {
    get: (path) => first("select * from sync_manifest where path = ?", path),
    getById: (id) => first("select * from sync_manifest where document_id = ?", id),
    rename: async (oldPath, newPath) => void (await sql.execute("update sync_manifest set path=? where path=?", [newPath, oldPath])),
    list: () => sql.select<ManifestRow>("select * from sync_manifest"),
    upsert: async (r) =>
      void (await sql.execute(
        "insert or replace into sync_manifest (path, document_id, local_hash, synced_hash, synced_version, status, updated_at) values (?, ?, ?, ?, ?, ?, ?)",
        [r.path, r.document_id, r.local_hash, r.synced_hash, r.synced_version, r.status, now()],
      )),
    markSynced: async (path, hash, version) =>
      void (await sql.execute("update sync_manifest set synced_hash=?, synced_version=?, status=? where path=?", [hash, version, "clean", path])),
    remove: async (path) => void (await sql.execute("delete from sync_manifest where path = ?", [path])),
  };
}

export async function readMeta(sql: SqlAdapter, key: string): Promise<string | undefined> {
  const rows = await sql.select<{ v: string }>("select v from sync_meta where k = ?", [key]);
  return rows[0]?.v;
}

export async function writeMeta(sql: SqlAdapter, key: string, value: string): Promise<void> {
  await sql.execute("insert or replace into sync_meta (k, v) values (?, ?)", [key, value]);
}

export function deviceIdGetter(sql: SqlAdapter): () => Promise<string> {
  let known: string | undefined;
  return async () => {
    if (known) return known;
    let id = await readMeta(sql, "device_id");
    if (!id) {
      id = crypto.randomUUID();
      await writeMeta(sql, "device_id", id);
    }
    known = id;
    return id;
  };
}

export interface SyncDatabase {
  sql: SqlAdapter;
  manifest: Manifest;
  getDeviceId: () => Promise<string>;
}

export async function openSyncDatabase(files: WikiFiles, plugin: SqlPlugin, wikiDir: string): Promise<SyncDatabase> {
  const folder = await files.join(wikiDir, ".ferrowood");
  if (!(await files.pathExists(folder))) await files.ensureDir(folder);
  const name = await plugin.load(`sqlite:${await files.join(folder, "sync.db")}`);
  const sql = sqlAdapter(plugin, name);
  await sql.execute(SCHEMA);
  return { sql, manifest: manifestOf(sql), getDeviceId: deviceIdGetter(sql) };
}

export interface SyncStats {
  total: number;
  synced: number;
  pending: number;
  conflicted: number;
}

export async function loadSyncStats(sql: SqlAdapter | undefined): Promise<SyncStats | undefined> {
  if (!sql) return undefined;
  try {
    const rows = await sql.select<{ status: string; n: number }>("select status, count(*) as n from sync_manifest group by status");
    const count = (status: string) => Number(rows.find((r) => r.status === status)?.n ?? 0);
    const total = rows.reduce((sum, r) => sum + Number(r.n), 0);
    return { total, synced: count("clean"), pending: count("dirty"), conflicted: count("conflicted") };
  } catch (e) {
    console.error("读取同步统计失败：", e);
    return undefined;
  }
}

export async function clearSyncDatabase(sql: SqlAdapter): Promise<void> {
  await sql.execute("delete from sync_manifest");
  await sql.execute("delete from sync_tombstones");
}
