// The sync when the cloud fails requests, answers slowly or answers with a conflict, and
// when the program is killed in the middle of a sync: nothing is lost, nothing doubled, and
// the status never says synced while edits are not.
import * as fs from "node:fs";
import { afterEach, describe, expect, test } from "vitest";
import { signInAndSync, signUpAndSync } from "../accountFlows";
import type { EngineState } from "../syncStatusStore";
import { conflictCopies, Installation } from "./harness";
import { standinSuite } from "./standinSuite";

const suite = standinSuite();
afterEach(async () => {
  await suite.cloud.control("faults", {});
});
async function signedUp(pages: Record<string, string> = {}, timing?: Installation["timing"]) {
  const n = ++suite.next;
  const a = new Installation(suite.cloud, suite.root, `f${n}`, timing);
  for (const [p, t] of Object.entries(pages)) a.write(p, t);
  await a.open();
  await a.signUp(`fault${n}@ex.test`, `fault-code-${n}`);
  return a;
}

function statesOf(a: Installation): EngineState[] {
  const seen: EngineState[] = [];
  a.rt.deps.status.subscribe((s, prev) => s.engineState !== prev.engineState && seen.push(s.engineState));
  return seen;
}

async function cloudDocs(a: Installation) {
  const { data } = await (await a.rt.backend.client()).from("documents").select("id,path,content,version").is("deleted_at", null);
  return (data ?? []) as { id: string; path: string; content: string; version: number }[];
}

const row = (a: Installation, path: string) => a.rt.db!.manifest.get(path);

describe("failed requests", () => {
  test("a push that fails on the network is retried while the status shows offline", async () => {
    const a = await signedUp({ "p.md": "v1\n" });
    const states = statesOf(a);
    // The push fails, then the count and the pull of the retrying full sync.
    await suite.cloud.control("faults", { fail_nth: 1, fail_count: 3, fail_message: "network down (injected)" });
    a.edit("p.md", "v2\n");
    await a.settle();
    expect(states).toContain("offline");
    expect(states.at(-1)).toBe("idle");
    expect((await cloudDocs(a)).map((d) => d.content)).toEqual(["v2\n"]);
    expect(await row(a, "p.md")).toMatchObject({ status: "clean", synced_version: 2 });
  });

  test("a push that fails for good leaves the row pending and the status in error, until a later sync sends it", async () => {
    const a = await signedUp({ "p.md": "v1\n" });
    await suite.cloud.control("faults", { fail_nth: 1, fail_count: 1000, fail_message: "internal error (injected)" });
    a.edit("p.md", "v2\n");
    await a.settle();
    expect(a.rt.status.engineState).toBe("error");
    expect(await row(a, "p.md")).toMatchObject({ status: "dirty" });
    await suite.cloud.control("faults", {});
    await a.syncAll();
    expect(a.rt.status.engineState).toBe("idle");
    expect((await cloudDocs(a)).map((d) => d.content)).toEqual(["v2\n"]);
  });

  test("a pull failing on every attempt gives up after five retries; a plain error gives up at once", async () => {
    const a = await signedUp({ "p.md": "v1\n" });
    const states = statesOf(a);
    await suite.cloud.control("faults", { fail_nth: 1, fail_count: 1000, fail_message: "Failed to fetch (injected)" });
    await expect(a.syncAll()).rejects.toThrow(/Failed to fetch/);
    expect(states.filter((s) => s === "offline")).toHaveLength(5);
    expect(a.rt.status.engineState).toBe("error");

    states.length = 0;
    await suite.cloud.control("faults", { fail_nth: 1, fail_count: 1000, fail_message: "permission denied (injected)" });
    await expect(a.syncAll()).rejects.toThrow(/permission denied/);
    expect(states).toEqual(["syncing", "error"]);
  });

  test("a delete that fails is sent again by the next sync", async () => {
    const a = await signedUp({ "gone.md": "bye\n", "kept.md": "k\n" });
    await suite.cloud.control("faults", { fail_nth: 1, fail_message: "network down (injected)" });
    fs.unlinkSync(a.abs("gone.md"));
    await a.rt.syncDeletePage(a.abs("gone.md"));
    expect((await cloudDocs(a)).map((d) => d.path).sort()).toEqual(["gone.md", "kept.md"]);
    await a.syncAll();
    expect((await cloudDocs(a)).map((d) => d.path)).toEqual(["kept.md"]);
    expect(await a.rt.db!.sql.select("select * from sync_tombstones")).toEqual([]);
  });
});

describe("slow answers", () => {
  test("steps slower than the limit count as failed; a later sync finishes them without duplicates", async () => {
    const n = ++suite.next;
    const a = new Installation(suite.cloud, suite.root, `slow${n}`, { debounceMs: 20, retryDelaysMs: [50], stepLimitMs: 100 });
    for (let i = 0; i < 4; i++) a.write(`p${i}.md`, `page ${i}\n`);
    await a.open();
    await suite.cloud.control("invites", { code: `slow-${n}` });
    await suite.cloud.control("faults", { delay_ms: 250 });
    await a.signUp(`slow${n}@ex.test`, `slow-${n}`).catch(() => {});
    await a.rt.loginSyncTask;
    await suite.cloud.control("faults", {});
    await a.syncAll();
    const docs = await cloudDocs(a);
    expect(docs.map((d) => d.path).sort()).toEqual([...Array(4).keys()].map((i) => `p${i}.md`));
    const rows = await a.rt.db!.manifest.list();
    expect(rows.filter((r) => r.status !== "clean")).toEqual([]);
    expect(new Set(rows.map((r) => r.document_id))).toEqual(new Set(docs.map((d) => d.id)));
  });
});

describe("conflict answers", () => {
  test("a conflict whose cloud text equals the local text aligns the row and writes no copy", async () => {
    const a = await signedUp({ "p.md": "same\n" });
    // The cloud took the push but its answer was lost: the row still waits for it.
    await a.rt.db!.manifest.upsert({ ...(await row(a, "p.md"))!, synced_hash: null, synced_version: null, status: "dirty" });
    await a.rt.pushPath("p.md");
    expect(await row(a, "p.md")).toMatchObject({ status: "clean", synced_version: 1 });
    expect(conflictCopies(a.files())).toEqual([]);
  });

  test("a conflict with another cloud text keeps the page, copies the cloud's text and pushes the page again", async () => {
    const a = await signedUp({ "p.md": "one\n" });
    await suite.cloud.control("faults", { conflict_next: 1 });
    a.edit("p.md", "two\n");
    await a.settle();
    expect(a.read("p.md")).toBe("two\n");
    expect(conflictCopies(a.files()).map((p) => a.read(p))).toEqual(["one\n"]);
    expect(await row(a, "p.md")).toMatchObject({ status: "dirty" });
    await a.syncAll();
    expect((await cloudDocs(a)).map((d) => d.content)).toEqual(["two\n"]);
    expect(await row(a, "p.md")).toMatchObject({ status: "clean" });
  });
});

describe("signing out in the middle of a sign-in sync", () => {
  test("stops its further steps; its progress no longer changes", async () => {
    const n = ++suite.next;
    const a = new Installation(suite.cloud, suite.root, `out${n}`);
    for (let i = 0; i < 30; i++) a.write(`p${i}.md`, `page ${i}\n`);
    await a.open();
    await suite.cloud.control("invites", { code: `out-${n}` });
    await suite.cloud.control("faults", { delay_ms: 40 });
    await signUpAndSync(a.rt, `out${n}@ex.test`, "secret1", `out-${n}`);
    for (let i = 0; i < 300 && a.rt.status.loginSync.uploadDone < 6; i++) await new Promise((r) => setTimeout(r, 10));
    await a.signOut();
    const after = (await a.rt.db!.manifest.list()).length;
    await a.rt.loginSyncTask;
    expect(a.rt.status.loginSync).toMatchObject({ phase: "idle", uploadDone: 0, uploadTotal: 0 });
    expect(a.rt.status.engineState).toBe("unconfigured");
    // At most the pushes already under way finished; no new one started.
    expect((await a.rt.db!.manifest.list()).length).toBeLessThanOrEqual(after + 6);
    expect((await a.rt.db!.manifest.list()).length).toBeLessThan(30);
  });
});

describe("a sync killed in the middle", () => {
  test("the sign-in sync runs again at the next start; every page is in the cloud once", async () => {
    const n = ++suite.next;
    const a = new Installation(suite.cloud, suite.root, `kill${n}`);
    const pages = Object.fromEntries([...Array(24).keys()].map((i) => [`k/p${String(i).padStart(2, "0")}.md`, `page ${i}\n`]));
    for (const [p, t] of Object.entries(pages)) a.write(p, t);
    a.write("both.md", "local text\n");
    await a.open();
    // Another device of the account already holds both.md with other text.
    const other = new Installation(suite.cloud, suite.root, `kill${n}-other`);
    other.write("both.md", "cloud text\n");
    await other.open();
    await other.signUp(`kill${n}@ex.test`, `kill-${n}`);

    await suite.cloud.control("faults", { delay_ms: 30 });
    await signInAndSync(a.rt, `kill${n}@ex.test`, "secret1");
    // Kill it once some pages have gone up.
    for (let i = 0; i < 300 && (await cloudDocs(other)).length < 6; i++) await new Promise((r) => setTimeout(r, 20));
    await a.restart();
    await suite.cloud.control("faults", {});
    await a.rt.loginSyncTask;
    await a.syncAll();
    await a.restart();
    await a.syncAll();

    const docs = await cloudDocs(a);
    expect(docs.map((d) => d.path).sort()).toEqual([...Object.keys(pages), "both.md"].sort());
    expect(Object.fromEntries(docs.map((d) => [d.path, d.content]))).toMatchObject({ ...pages, "both.md": "local text\n" });
    // The cloud's text of both.md is kept once, beside the page.
    expect(conflictCopies(a.files()).map((p) => a.read(p))).toEqual(["cloud text\n"]);
    const rows = await a.rt.db!.manifest.list();
    expect(rows.filter((r) => r.status !== "clean")).toEqual([]);
    expect(rows).toHaveLength(docs.length);
  });
});
