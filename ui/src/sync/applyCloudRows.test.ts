import { beforeEach, describe, expect, test } from "vitest";
import { applyCloudDoc, conflictCopyPath, decideSyncAction, type ApplyContext } from "./applyCloudRows";
import type { CloudDoc } from "./cloudBackend";
import { sha256Hex } from "./contentHash";
import { manifestOf, sqlAdapter, type ManifestRow } from "./syncDatabase";
import { sqliteFiles } from "./scenarios/sqlitePlugin";

const T = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));

describe("conflict copy path", () => {
  test.each([
    ["notes/a.md", "notes/a.conflict-20240102-030405-0a1b2c3d.md"],
    ["notes/B.MD", "notes/B.conflict-20240102-030405-0a1b2c3d.md"],
    ["_resources/pic.png", "_resources/pic.png.conflict-20240102-030405-0a1b2c3d"],
  ])("%s", (page, copy) => {
    expect(conflictCopyPath(page, T, "0a1b2c3d-9999-aaaa")).toBe(copy);
  });
});

const row = (over: Partial<ManifestRow> = {}): ManifestRow => ({
  path: "p.md",
  document_id: "doc-1",
  local_hash: "L",
  synced_hash: "S",
  synced_version: 3,
  status: "clean",
  ...over,
});
const doc = (over: Partial<CloudDoc> = {}): CloudDoc => ({
  id: "doc-1",
  path: "p.md",
  content: "cloud",
  contentHash: "C",
  version: 4,
  deletedAt: null,
  updatedAt: "2024-01-02T03:04:05.678Z",
  ...over,
});

describe("deciding what a cloud row means for a page", () => {
  test.each<[string, Partial<ManifestRow>, Partial<CloudDoc>, string]>([
    ["deleted in the cloud, page clean", { local_hash: "S" }, { deletedAt: "x" }, "delete-local"],
    ["deleted in the cloud, page changed", {}, { deletedAt: "x" }, "conflict-on-delete"],
    ["deleted in the cloud, page dirty with the agreed hash", { local_hash: "S", status: "dirty" }, { deletedAt: "x" }, "conflict-on-delete"],
    ["cloud equals the local text, even when dirty", { status: "dirty" }, { contentHash: "L" }, "noop"],
    ["nothing changed", { local_hash: "S" }, { contentHash: "S" }, "noop"],
    ["only the page changed", {}, { contentHash: "S" }, "push"],
    ["only the cloud changed", { local_hash: "S" }, {}, "pull"],
    ["both changed", {}, {}, "conflict"],
    ["never agreed, texts differ", { synced_hash: null, synced_version: null, status: "dirty" }, {}, "conflict"],
  ])("%s", (_name, m, c, kind) => {
    expect(decideSyncAction(row(m), doc(c)).kind).toBe(kind);
  });
});

describe("applying a cloud row", () => {
  let files: Map<string, { text: string; mtime?: number }>;
  let ctx: ApplyContext;

  beforeEach(async () => {
    const plugin = sqliteFiles(false);
    const name = await plugin.load("sqlite:/nonexistent/apply.db");
    const sql = sqlAdapter(plugin, name);
    await sql.execute(
      "create table sync_manifest (path text primary key, document_id text not null unique, local_hash text not null, synced_hash text, synced_version integer, status text not null, updated_at integer not null)",
    );
    files = new Map();
    ctx = {
      manifest: manifestOf(sql),
      deviceId: "0a1b2c3d-rest",
      readLocal: async (p) => files.get(p)?.text,
      writeLocal: async (p, text, mtime) => void files.set(p, { text, mtime }),
      deleteLocal: async (p) => void files.delete(p),
      writeConflictSibling: async (p, text) => {
        const copy = conflictCopyPath(p, T, "0a1b2c3d");
        files.set(copy, { text });
        return copy;
      },
    };
  });

  const cloud = async (content: string, over: Partial<CloudDoc> = {}) => doc({ content, contentHash: await sha256Hex(content), ...over });
  const track = async (p: string, text: string, agreed: string, status: "clean" | "dirty" = "clean") => {
    files.set(p, { text });
    await ctx.manifest.upsert(row({ path: p, local_hash: await sha256Hex(text), synced_hash: await sha256Hex(agreed), synced_version: 1, status }));
  };

  test("a new page is written with the row's time and tracked clean", async () => {
    expect(await applyCloudDoc(ctx, await cloud("hello"))).toBe("pull");
    expect(files.get("p.md")).toEqual({ text: "hello", mtime: 1704164645 });
    expect(await ctx.manifest.get("p.md")).toMatchObject({ status: "clean", synced_version: 4, document_id: "doc-1" });
  });

  test("an untracked page with other text stays; the cloud's text becomes a copy", async () => {
    files.set("p.md", { text: "mine" });
    expect(await applyCloudDoc(ctx, await cloud("theirs"))).toBe("conflict");
    expect(files.get("p.md")!.text).toBe("mine");
    expect(files.get("p.conflict-20240102-030405-0a1b2c3d.md")!.text).toBe("theirs");
    expect(await ctx.manifest.get("p.md")).toMatchObject({ status: "dirty", synced_version: 4 });
  });

  test("a cloud change over a clean page replaces it; over a changed page it leaves a copy", async () => {
    await track("p.md", "base", "base");
    expect(await applyCloudDoc(ctx, await cloud("v2"))).toBe("pull");
    expect(files.get("p.md")!.text).toBe("v2");

    await track("q.md", "local edit", "base");
    expect(await applyCloudDoc(ctx, await cloud("cloud edit", { id: "doc-2", path: "q.md" }))).toBe("conflict");
    expect(files.get("q.md")!.text).toBe("local edit");
    expect(files.get("q.conflict-20240102-030405-0a1b2c3d.md")!.text).toBe("cloud edit");
    expect(await ctx.manifest.get("q.md")).toMatchObject({ status: "dirty", synced_hash: await sha256Hex("cloud edit"), synced_version: 4 });
  });

  test("a cloud delete removes a clean page without a copy and keeps a dirty page's text as a copy", async () => {
    await track("p.md", "base", "base");
    expect(await applyCloudDoc(ctx, await cloud("base", { deletedAt: "now" }))).toBe("delete-local");
    expect([...files.keys()]).toEqual([]);
    expect(await ctx.manifest.get("p.md")).toBeUndefined();

    await track("p.md", "unsent edit", "base", "dirty");
    expect(await applyCloudDoc(ctx, await cloud("base", { deletedAt: "now" }))).toBe("conflict-on-delete");
    expect([...files.entries()]).toEqual([["p.conflict-20240102-030405-0a1b2c3d.md", { text: "unsent edit" }]]);
  });

  test("a deleted row for an untracked path changes nothing", async () => {
    files.set("p.md", { text: "x" });
    expect(await applyCloudDoc(ctx, await cloud("x", { deletedAt: "now" }))).toBe("noop");
    expect(files.get("p.md")!.text).toBe("x");
  });

  test("a row whose document is tracked under another path moves the page there", async () => {
    await track("old/p.md", "text", "text");
    expect(await applyCloudDoc(ctx, await cloud("text", { path: "new/p.md" }))).toBe("move");
    expect([...files.keys()]).toEqual(["new/p.md"]);
    expect(await ctx.manifest.get("old/p.md")).toBeUndefined();
    expect(await ctx.manifest.get("new/p.md")).toMatchObject({ document_id: "doc-1", status: "clean" });
  });

  test("a moved page changed on both sides keeps the local text at the new path and copies the cloud's", async () => {
    await track("old/p.md", "local edit", "base");
    expect(await applyCloudDoc(ctx, await cloud("cloud edit", { path: "new/p.md" }))).toBe("conflict");
    expect(files.get("new/p.md")!.text).toBe("local edit");
    expect(files.get("new/p.conflict-20240102-030405-0a1b2c3d.md")!.text).toBe("cloud edit");
    expect(await ctx.manifest.get("new/p.md")).toMatchObject({ status: "dirty" });
  });

  test("rows whose path leaves the folder or names a hidden folder are refused", async () => {
    for (const p of ["../x.md", "/etc/x.md", ".ferrowood/x.md", "a/./b.md", "a//b.md", "a\\b.md", "C:/x.md", ""]) {
      expect(await applyCloudDoc(ctx, await cloud("x", { path: p }))).toBe("refused");
    }
    expect(files.size).toBe(0);
    expect(await ctx.manifest.list()).toEqual([]);
  });
});
