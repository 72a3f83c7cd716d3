import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { AuthSession } from "./authSession";
import type { CloudBackend, CloudDoc } from "./cloudBackend";
import { sha256Hex } from "./contentHash";
import { folderFiles } from "./scenarios/harness";
import { sqliteFiles } from "./scenarios/sqlitePlugin";
import { syncUploadAsset } from "./loginSync";
import { SyncRuntime, type SyncUiHooks, type TabSyncStatus } from "./syncRuntime";
import { createSyncStatusStore } from "./syncStatusStore";

let wiki: string;
let cloudRow: CloudDoc | undefined;
let ui: SyncUiHooks & { current: { path: string; dirty: boolean } | null; shown: string[]; dots: Map<string, TabSyncStatus> };

async function runtime() {
  const backend = { getDocByPath: async () => cloudRow } as unknown as CloudBackend;
  const auth = { restore: async () => ({ userId: "u", email: "e@x" }) } as unknown as AuthSession;
  const rt = new SyncRuntime({ files: folderFiles(), sql: sqliteFiles(false), backend, auth, status: createSyncStatusStore(), ui });
  await rt.initSync({ wikiDir: wiki });
  return rt;
}

beforeEach(() => {
  wiki = fs.mkdtempSync(path.join(os.tmpdir(), "runtime-"));
  ui = {
    current: null,
    shown: [],
    dots: new Map(),
    tabPaths: () => [path.join(wiki, "a.md"), path.join(wiki, "b.md"), path.join(wiki, "c.md")],
    setTabSyncStatus: (p, s) => void ui.dots.set(path.basename(p), s),
    currentPage: () => ui.current,
    setContentClean: (text) => void ui.shown.push(text),
  };
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  fs.rmSync(wiki, { recursive: true, force: true });
  vi.restoreAllMocks();
});

const row = async (content: string): Promise<CloudDoc> => ({
  id: "d1",
  path: "a.md",
  content,
  contentHash: await sha256Hex(content),
  version: 2,
  deletedAt: null,
  updatedAt: "2024-01-01T00:00:00Z",
});

describe("a cloud text reaching the open page", () => {
  test.each([
    ["the open, clean page shows it", { path: "a.md", dirty: false }, ["from the cloud"]],
    ["a page with unsaved edits keeps them", { path: "a.md", dirty: true }, []],
    ["another page is left alone", { path: "b.md", dirty: false }, []],
  ])("%s", async (_name, current, shown) => {
    ui.current = { ...current, path: path.join(wiki, current.path) };
    cloudRow = await row("from the cloud");
    const rt = await runtime();
    await rt.refreshDocFromCloud(path.join(wiki, "a.md"));
    expect(fs.readFileSync(path.join(wiki, "a.md"), "utf8")).toBe("from the cloud");
    expect(ui.shown).toEqual(shown);
  });
});

test("tab dots follow the manifest: pending for dirty rows, conflict for conflicted, clean otherwise", async () => {
  const rt = await runtime();
  const base = { document_id: "", local_hash: "h", synced_hash: "h", synced_version: 1 };
  await rt.db!.manifest.upsert({ ...base, path: "a.md", document_id: "d1", status: "dirty" });
  await rt.db!.manifest.upsert({ ...base, path: "b.md", document_id: "d2", status: "conflicted" });
  await rt.refreshTabStatuses();
  expect(Object.fromEntries(ui.dots)).toEqual({ "a.md": "pending", "b.md": "conflict", "c.md": "clean" });
});

test("paths outside the wiki folder stay whole; inside it they become relative", async () => {
  const rt = await runtime();
  expect(rt.rel(path.join(wiki, "x/y.md"))).toBe("x/y.md");
  expect(rt.rel(`${wiki}-other/y.md`)).toBe(`${wiki}-other/y.md`);
});

describe("uploading an inserted image", () => {
  // The editor starts the upload without waiting for it: every failure must end in the log,
  // never in a rejection nobody handles.
  test.each([
    ["the check that the file exists", "pathExists"],
    ["the read of the file", "readBinaryBase64"],
    ["the upload", "uploadAsset"],
  ] as const)("a failure of %s is logged and not thrown", async (_name, failing) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const image = path.join(wiki, "_resources", "a.png");
    fs.mkdirSync(path.dirname(image));
    fs.writeFileSync(image, "png");
    const fault = new Error(`${failing} broke`);
    const files = folderFiles();
    const backend = {
      uploadAsset: async () => {
        if (failing === "uploadAsset") throw fault;
      },
    } as unknown as CloudBackend;
    const auth = { restore: async () => ({ userId: "u", email: "e@x" }) } as unknown as AuthSession;
    const rt = new SyncRuntime({
      files: {
        ...files,
        pathExists: (p) => (failing === "pathExists" && p === image ? Promise.reject(fault) : files.pathExists(p)),
        readBinaryBase64: (p) => (failing === "readBinaryBase64" ? Promise.reject(fault) : files.readBinaryBase64(p)),
      },
      sql: sqliteFiles(false),
      backend,
      auth,
      status: createSyncStatusStore(),
      ui,
    });
    await rt.initSync({ wikiDir: wiki });
    expect(rt.engine).not.toBeNull();
    await expect(syncUploadAsset(rt, image)).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith("[sync] uploadAsset failed", fault);
    rt.takeEngine()?.stop();
  });
});
