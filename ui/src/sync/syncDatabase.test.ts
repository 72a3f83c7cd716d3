import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { folderFiles } from "./scenarios/harness";
import { sqliteFiles } from "./scenarios/sqlitePlugin";
import { loadSyncStats, openSyncDatabase, type ManifestRow, type SyncDatabase } from "./syncDatabase";

let wiki: string;
beforeEach(() => {
  wiki = fs.mkdtempSync(path.join(os.tmpdir(), "syncdb-"));
});
afterEach(() => fs.rmSync(wiki, { recursive: true, force: true }));

const open = (plugin = sqliteFiles()) => openSyncDatabase(folderFiles(), plugin, wiki);
const row = (path: string, document_id: string, status: ManifestRow["status"] = "clean"): ManifestRow => ({
  path,
  document_id,
  local_hash: "h",
  synced_hash: "h",
  synced_version: 1,
  status,
});

describe("the sync database file", () => {
  test("is made with its folder and three tables, and keeps its rows when opened again", async () => {
    const db = await open();
    expect(fs.existsSync(path.join(wiki, ".ferrowood", "sync.db"))).toBe(true);
    const tables = await db.sql.select<{ name: string }>("select name from sqlite_master where type = 'table' order by name");
    expect(tables.map((t) => t.name)).toEqual(["sync_manifest", "sync_meta", "sync_tombstones"]);
    await db.manifest.upsert(row("a.md", "d1"));
    const again = await open();
    expect(await again.manifest.list()).toMatchObject([{ path: "a.md", document_id: "d1" }]);
  });

  test("binds values instead of writing them into statements", async () => {
    const db = await open();
    const hostile = "x'); drop table sync_manifest; --";
    await db.manifest.upsert(row(hostile, "d1"));
    expect((await db.manifest.get(hostile))?.path).toBe(hostile);
  });
});

describe("the manifest", () => {
  let db: SyncDatabase;
  beforeEach(async () => {
    db = await open(sqliteFiles(false));
  });

  test("an upsert whose document id belongs to another path leaves only the new row", async () => {
    await db.manifest.upsert(row("old.md", "d1"));
    await db.manifest.upsert(row("new.md", "d1"));
    expect((await db.manifest.list()).map((r) => r.path)).toEqual(["new.md"]);
    expect((await db.manifest.getById("d1"))?.path).toBe("new.md");
  });

  test("markSynced sets the agreed hash and version and cleans the row; on a missing path it changes nothing", async () => {
    await db.manifest.upsert({ ...row("a.md", "d1", "dirty"), local_hash: "L" });
    await db.manifest.markSynced("a.md", "L", 7);
    await db.manifest.markSynced("none.md", "L", 7);
    expect(await db.manifest.list()).toMatchObject([{ path: "a.md", local_hash: "L", synced_hash: "L", synced_version: 7, status: "clean" }]);
  });

  test("the schema refuses a status the program does not know", async () => {
    await expect(db.manifest.upsert(row("a.md", "d1", "weird" as never))).rejects.toBeDefined();
  });

  test("the device id is made once and read back by a new getter", async () => {
    const first = await db.getDeviceId();
    expect(await db.getDeviceId()).toBe(first);
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(await db.sql.select("select v from sync_meta where k = 'device_id'")).toEqual([{ v: first }]);
  });

  test("the statistics count each status, zero when empty, and nothing without a database", async () => {
    expect(await loadSyncStats(db.sql)).toEqual({ total: 0, synced: 0, pending: 0, conflicted: 0 });
    await db.manifest.upsert(row("a.md", "d1"));
    await db.manifest.upsert(row("b.md", "d2", "dirty"));
    await db.manifest.upsert(row("c.md", "d3", "dirty"));
    await db.manifest.upsert(row("d.md", "d4", "conflicted"));
    expect(await loadSyncStats(db.sql)).toEqual({ total: 4, synced: 1, pending: 2, conflicted: 1 });
    expect(await loadSyncStats(undefined)).toBeUndefined();
  });
});
