// Two installations of one account editing the same pages through the real stand-in
// backend; after each scenario both folders and the cloud agree, with conflict copies where
// both sides changed, and no text is lost.
import { createHash } from "node:crypto";
import * as fs from "node:fs";
import { describe, expect, test } from "vitest";
import { reconcileAssets } from "../loginSync";
import { conflictCopies, Installation } from "./harness";
import { standinSuite } from "./standinSuite";

const suite = standinSuite();
// Two installations of a new account; `a` signs up first, `b` signs in after it.
async function pair(aPages: Record<string, string | Uint8Array> = {}, bPages: Record<string, string | Uint8Array> = {}) {
  const n = ++suite.next;
  const a = new Installation(suite.cloud, suite.root, `a${n}`);
  const b = new Installation(suite.cloud, suite.root, `b${n}`);
  for (const [p, t] of Object.entries(aPages)) a.write(p, t);
  for (const [p, t] of Object.entries(bPages)) b.write(p, t);
  await a.open();
  await b.open();
  const email = `user${n}@ex.test`;
  await a.signUp(email, `code-${n}`);
  await b.signIn(email);
  return { a, b, email };
}

// The cloud's live pages as the backend holds them.
async function cloudPages(inst: Installation): Promise<Record<string, string>> {
  const client = await inst.rt.backend.client();
  const { data, error } = await client.from("documents").select("path,content").is("deleted_at", null);
  expect(error).toBeNull();
  return Object.fromEntries((data ?? []).map((r: { path: string; content: string }) => [r.path, r.content]));
}

const pagesOf = (files: Record<string, string>, withCopies = false) =>
  Object.fromEntries(
    Object.entries(files)
      .filter(([p]) => p.endsWith(".md") && (withCopies || !p.includes(".conflict-")))
      .map(([p, t]) => [p, t]),
  );

// Both folders' pages and the cloud's are the same; conflict copies are each side's own.
async function expectAgreement(a: Installation, b: Installation) {
  await a.settle();
  await b.settle();
  const cloudNow = await cloudPages(a);
  expect(pagesOf(a.files())).toEqual(pagesOf(cloudNow));
  expect(pagesOf(b.files())).toEqual(pagesOf(cloudNow));
  for (const inst of [a, b]) {
    const stats = await inst.rt.db!.sql.select<{ status: string; n: number }>("select status, count(*) as n from sync_manifest group by status");
    expect(stats.filter((s) => s.status !== "clean")).toEqual([]);
  }
  return cloudNow;
}

async function roundTrip(a: Installation, b: Installation) {
  await a.settle();
  await a.syncAll();
  await b.syncAll();
  await a.syncAll();
}

describe("sign-in sync", () => {
  test("pages only on one side travel, equal pages stay, differing pages keep the local text and copy the cloud's", async () => {
    const { a, b } = await pair(
      { "notes/a.md": "# A\n中文\n", "same.md": "same\n", "both.md": "from a\n" },
      { "b/only-b.md": "only b\n", "same.md": "same\n", "both.md": "from b\n" },
    );
    expect(b.rt.status.loginSync).toMatchObject({ phase: "done", error: null, plan: { toPull: ["notes/a.md"], toPush: ["b/only-b.md"], conflicts: ["both.md"], skipped: 1 } });
    // b signed in last: its text of both.md won, a's text is a copy beside it.
    const copies = conflictCopies(b.files());
    expect(copies).toHaveLength(1);
    expect(b.rt.status.loginSync.conflicts).toEqual(copies);
    expect(b.read(copies[0])).toBe("from a\n");
    expect(b.read("both.md")).toBe("from b\n");
    expect(b.read("notes/a.md")).toBe("# A\n中文\n");
    // The next standalone attachment reconciliation ends the sign-in sync's result.
    await reconcileAssets(b.rt);
    expect(b.rt.status.loginSync.phase).toBe("idle");
    await roundTrip(a, b);
    const cloudNow = await expectAgreement(a, b);
    expect(cloudNow["both.md"]).toBe("from b\n");
    expect(cloudNow["b/only-b.md"]).toBe("only b\n");
  });

  test("a page pulled at sign-in takes the cloud row's time as its modification time", async () => {
    const { a, b } = await pair({ "t.md": "t\n" });
    const { data } = await (await a.rt.backend.client()).from("documents").select("updated_at").eq("path", "t.md").single();
    expect(Math.floor(fs.statSync(b.abs("t.md")).mtimeMs / 1000)).toBe(Math.floor(Date.parse(data!.updated_at) / 1000));
  });
});

describe("edits", () => {
  test("an edit on one side reaches the other, and three quick edits make one push", async () => {
    const { a, b } = await pair({ "p.md": "v1\n" });
    const before = (await suite.cloud.control("stats")).requests;
    a.edit("p.md", "v2\n");
    a.edit("p.md", "v3\n");
    a.edit("p.md", "v4\n");
    await a.settle();
    // One push_document call plus the device id lookups that need no request.
    expect((await suite.cloud.control("stats")).requests - before).toBe(1);
    await b.syncAll();
    expect(b.read("p.md")).toBe("v4\n");
    await expectAgreement(a, b);
  });

  test("offline edits on both sides of the same page end with the last pusher's text and a copy of the other", async () => {
    const { a, b } = await pair({ "p.md": "base\n" });
    // Both edit while the other has not pulled: a pushes first.
    a.edit("p.md", "a's edit\n");
    await a.settle();
    b.edit("p.md", "b's edit\n");
    await b.settle();
    // b's push met a's version: b keeps its text, a's text is a copy, b pushes on a's base.
    expect(b.read("p.md")).toBe("b's edit\n");
    const copies = conflictCopies(b.files());
    expect(copies.map((p) => b.read(p))).toEqual(["a's edit\n"]);
    await roundTrip(a, b);
    const cloudNow = await expectAgreement(a, b);
    expect(cloudNow["p.md"]).toBe("b's edit\n");
  });

  test("an edit not yet pushed meets a newer cloud text at the pull: the pull makes the copy", async () => {
    const { a, b } = await pair({ "p.md": "base\n" });
    a.edit("p.md", "from a\n");
    await a.settle();
    // b's edit is on disk but its notice has not been flushed when the full sync pulls.
    b.write("p.md", "from b\n");
    await b.rt.db!.manifest.upsert({ ...(await b.rt.db!.manifest.get("p.md"))!, local_hash: "changed-locally", status: "dirty" });
    await b.syncAll();
    expect(b.read("p.md")).toBe("from b\n");
    expect(conflictCopies(b.files()).map((p) => b.read(p))).toEqual(["from a\n"]);
    await a.syncAll();
    expect(a.read("p.md")).toBe("from b\n");
    await expectAgreement(a, b);
  });

  test("a page both sides made under one path while apart becomes one document", async () => {
    const { a, b } = await pair();
    a.edit("new.md", "a's page\n");
    await a.settle();
    b.edit("new.md", "b's page\n");
    await b.settle();
    await roundTrip(a, b);
    await b.syncAll();
    await a.syncAll();
    const cloudNow = await expectAgreement(a, b);
    expect(Object.values(cloudNow)).toContain("b's page\n");
    expect([...Object.values(b.files()), ...Object.values(a.files())].some((t) => t === "a's page\n")).toBe(true);
  });
});

describe("deletes and renames", () => {
  test("a delete on one side removes the page on the other", async () => {
    const { a, b } = await pair({ "gone.md": "bye\n", "kept.md": "k\n" });
    fs.unlinkSync(a.abs("gone.md"));
    await a.rt.syncDeletePage(a.abs("gone.md"));
    await b.syncAll();
    expect(b.read("gone.md")).toBeUndefined();
    expect(conflictCopies(b.files())).toEqual([]);
    await expectAgreement(a, b);
  });

  test("a delete meets an unpushed edit: the edit survives as a copy", async () => {
    const { a, b } = await pair({ "p.md": "base\n" });
    fs.unlinkSync(a.abs("p.md"));
    await a.rt.syncDeletePage(a.abs("p.md"));
    b.write("p.md", "b's edit\n");
    await b.rt.db!.manifest.upsert({ ...(await b.rt.db!.manifest.get("p.md"))!, status: "dirty" });
    await b.syncAll();
    expect(b.read("p.md")).toBeUndefined();
    expect(conflictCopies(b.files()).map((p) => b.read(p))).toEqual(["b's edit\n"]);
  });

  test("a pushed edit wins over a delete sent on an older version: the page comes back", async () => {
    const { a, b } = await pair({ "p.md": "base\n" });
    b.edit("p.md", "b's newer text\n");
    await b.settle();
    fs.unlinkSync(a.abs("p.md"));
    await a.rt.syncDeletePage(a.abs("p.md"));
    await roundTrip(a, b);
    const cloudNow = await expectAgreement(a, b);
    expect(cloudNow["p.md"]).toBe("b's newer text\n");
  });

  test("a rename follows the document to the other side", async () => {
    const { a, b } = await pair({ "old/name.md": "text\n" });
    fs.mkdirSync(a.abs("new"), { recursive: true });
    fs.renameSync(a.abs("old/name.md"), a.abs("new/name.md"));
    expect(await a.rt.syncMovePage(a.abs("old/name.md"), a.abs("new/name.md"))).toBe("moved");
    await a.settle();
    await b.syncAll();
    expect(b.read("old/name.md")).toBeUndefined();
    expect(b.read("new/name.md")).toBe("text\n");
    const cloudNow = await expectAgreement(a, b);
    expect(Object.keys(cloudNow)).toEqual(["new/name.md"]);
  });

  test("a rename onto a page another document tracks leaves the manifest as it was", async () => {
    const { a } = await pair({ "x.md": "x\n", "y.md": "y\n" });
    const before = await a.rt.db!.manifest.list();
    expect(await a.rt.syncMovePage(a.abs("x.md"), a.abs("y.md"))).toBe("collision");
    expect(await a.rt.db!.manifest.list()).toEqual(before);
  });
});

describe("attachments", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0xfe, 0x00, 0x01]);
  // Other invalid bytes in the same places: decoded as text, both would read the same.
  const other = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xfe, 0xff, 0x00, 0x01]);

  test("files travel both ways by their bytes' hash; hidden folders and pages stay out", async () => {
    const { a, b } = await pair(
      { "_resources/a.png": png, ".hidden/secret.bin": "s", "page.md": "p\n" },
      { "_resources/b.png": other },
    );
    // b's sign-in sync reconciled: a's file arrived with its exact bytes, b's went up.
    expect(new Uint8Array(fs.readFileSync(b.abs("_resources/a.png")))).toEqual(png);
    await reconcileAssets(a.rt);
    expect(new Uint8Array(fs.readFileSync(a.abs("_resources/b.png")))).toEqual(other);
    const rows = await a.rt.backend.listCloudAssets();
    expect(rows.map((r) => r.path).sort()).toEqual(["_resources/a.png", "_resources/b.png"]);
    const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");
    expect(rows.find((r) => r.path === "_resources/a.png")!.contentHash).toBe(sha(png));
    expect(fs.existsSync(b.abs(".hidden/secret.bin"))).toBe(false);
    // A second reconciliation moves nothing.
    const before = (await suite.cloud.control("stats")).requests;
    await reconcileAssets(b.rt);
    expect((await suite.cloud.control("stats")).requests - before).toBe(1);
  });
});

describe("accounts", () => {
  test("signing out stops the sync; signing in as another user syncs with that account only", async () => {
    const { a, b, email } = await pair({ "mine.md": "first user's page\n" });
    await a.signOut();
    expect(a.rt.engine).toBeNull();
    expect(a.rt.status).toMatchObject({ userEmail: null, engineState: "unconfigured" });
    a.edit("mine.md", "edited while signed out\n");
    await a.signUp(`other-${email}`, `code-other-${email}`);
    const other = await cloudPages(a);
    expect(other).toEqual({ "mine.md": "edited while signed out\n" });
    // The first account still has its own text; b sees nothing of the other account.
    await b.syncAll();
    expect(b.read("mine.md")).toBe("first user's page\n");
    expect(await cloudPages(b)).toEqual({ "mine.md": "first user's page\n" });
  });

  test("a restart restores the session from the credential store", async () => {
    const { a } = await pair({ "p.md": "p\n" });
    expect(a.credentials.values.get("session.refresh")).toBeTruthy();
    expect(a.storage.getItem("session.access")).toBeNull();
    await a.restart();
    expect(a.rt.engine).not.toBeNull();
    expect(a.rt.status.userEmail).toMatch(/@ex.test$/);
  });
});

describe("paths from the cloud", () => {
  test("rows naming places outside the folder or hidden folders are refused, never written", async () => {
    const { a, b } = await pair({ "ok.md": "ok\n" });
    const client = await a.rt.backend.client();
    const hostile = ["../outside.md", "/tmp/abs.md", ".ferrowood/evil.md", "x/../../up.md", "a\\..\\b.md"];
    for (const [i, p] of hostile.entries()) {
      const content = `hostile ${i}`;
      const { data } = await client.rpc("push_document", {
        p_id: crypto.randomUUID(), p_path: p, p_content: content,
        p_content_hash: createHash("sha256").update(content).digest("hex"), p_expected_version: 0, p_device_id: "x",
      });
      expect(data.status).toBe("ok");
    }
    await b.syncAll();
    expect(fs.existsSync(`${suite.root}/outside.md`)).toBe(false);
    expect(fs.existsSync(b.abs(".ferrowood/evil.md"))).toBe(false);
    expect(Object.keys(b.files()).sort()).toEqual(["ok.md"]);
    // The refused rows do not hold the pull back.
    a.edit("ok.md", "ok 2\n");
    await a.settle();
    await b.syncAll();
    expect(b.read("ok.md")).toBe("ok 2\n");
  });
});
