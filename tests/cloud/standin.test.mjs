// The stand-in cloud backend driven by the official client library, with the calls the
// program's sync code makes: auth, the three tables with per-user rows, the remote
// procedures with their version checks, the bucket, the account deletion, and the faults.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

const uiDir = process.env.FW_UI_DIR ?? new URL("../../ui", import.meta.url).pathname;
const standinProgram = process.env.FW_CLOUD_STANDIN;
const { createClient } = await import(
  pathToFileURL(createRequire(join(uiDir, "package.json")).resolve("@supabase/supabase-js")).href
);

const sha256 = (text) => createHash("sha256").update(text, "utf8").digest("hex");
const BUCKET = "ferrowood-assets";

// Every stand-in started here, stopped at the end even when a test failed half-way.
const running = new Set();

async function startStandin(db, args = []) {
  const proc = spawn(standinProgram, ["--db", db, ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    proc.once("exit", (code) => reject(new Error(`stand-in exited with ${code}`)));
    createInterface({ input: proc.stdout }).once("line", resolve);
  });
  running.add(proc);
  proc.once("exit", () => running.delete(proc));
  const { url, anon_key: anonKey } = JSON.parse(line);
  const control = async (path, body) => {
    const r = await fetch(`${url}/__standin/${path}`, body ? { method: "POST", body: JSON.stringify(body) } : {});
    return r.json();
  };
  const stop = () => new Promise((resolve) => (proc.exitCode !== null ? resolve() : (proc.once("exit", resolve), proc.kill("SIGTERM"))));
  return { url, anonKey, control, stop };
}

// The program never opens the live channel; node 20 has no WebSocket to build it with.
class NoWebSocket {
  constructor() {
    throw new Error("the live channel is not used");
  }
}

// A client as the program makes it: no stored session, tokens held in memory only.
const client = (s) =>
  createClient(s.url, s.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: NoWebSocket },
  });

async function signUp(s, email, code = `code-${email}`) {
  await s.control("invites", { code });
  const c = client(s);
  const { data, error } = await c.auth.signUp({ email, password: "secret1", options: { data: { invite_code: code } } });
  assert.equal(error, null);
  return { c, user: data.user, session: data.session };
}

const push = (c, doc) =>
  c.rpc("push_document", {
    p_id: doc.id,
    p_path: doc.path,
    p_content: doc.content,
    p_content_hash: sha256(doc.content),
    p_expected_version: doc.expected,
    p_device_id: "dev-0001",
  });

let dir, s;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "standin-"));
  s = await startStandin(join(dir, "cloud.db"));
});
after(async () => {
  for (const proc of running) proc.kill("SIGTERM");
  rmSync(dir, { recursive: true, force: true });
});

describe("auth", () => {
  test("sign-up needs an unused invitation code, judged by check_invite_code too", async () => {
    await s.control("invites", { code: "INV-1" });
    const c = client(s);
    assert.deepEqual(await c.rpc("check_invite_code", { p_code: "INV-1" }).then((r) => r.data), true);
    assert.deepEqual(await c.rpc("check_invite_code", { p_code: "nope" }).then((r) => r.data), false);
    const bad = await c.auth.signUp({ email: "x@ex.test", password: "secret1", options: { data: { invite_code: "" } } });
    assert.equal(bad.error?.message, "邀请码无效或已被使用");
    const weak = await c.auth.signUp({ email: "x@ex.test", password: "12345", options: { data: { invite_code: "INV-1" } } });
    assert.match(weak.error?.message, /at least 6/);
    const ok = await c.auth.signUp({ email: " X@Ex.test ", password: "secret1", options: { data: { invite_code: "INV-1" } } });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user.email, "x@ex.test");
    assert.equal(ok.data.user.user_metadata.invite_code, "INV-1");
    assert.ok(ok.data.session.access_token && ok.data.session.refresh_token);
    assert.equal(await c.rpc("check_invite_code", { p_code: "INV-1" }).then((r) => r.data), false);
    const again = await client(s).auth.signUp({ email: "y@ex.test", password: "secret1", options: { data: { invite_code: "INV-1" } } });
    assert.equal(again.error?.message, "邀请码无效或已被使用");
  });

  test("password sign-in, restoring a session, refresh with rotation, sign-out", async () => {
    await signUp(s, "auth@ex.test");
    const c = client(s);
    const wrong = await c.auth.signInWithPassword({ email: "auth@ex.test", password: "secret2" });
    assert.equal(wrong.error?.message, "Invalid login credentials");
    const { data, error } = await c.auth.signInWithPassword({ email: "auth@ex.test", password: "secret1" });
    assert.equal(error, null);
    const first = data.session;

    // What a restart does: a new client handed the stored pair.
    const restored = client(s);
    const set = await restored.auth.setSession({ access_token: first.access_token, refresh_token: first.refresh_token });
    assert.equal(set.error, null);
    assert.equal(set.data.user.email, "auth@ex.test");

    const refreshed = await c.auth.refreshSession();
    assert.equal(refreshed.error, null);
    assert.notEqual(refreshed.data.session.refresh_token, first.refresh_token);
    const reused = await client(s).auth.refreshSession({ refresh_token: first.refresh_token });
    assert.match(reused.error?.message ?? "", /Invalid Refresh Token/);

    assert.equal((await c.auth.signOut()).error, null);
    // The session is over for every token of it, also the other client's.
    const after = await restored.from("documents").select("id");
    assert.equal(after.status, 401);
  });

  test("tokens that are forged, tampered with or expired are refused", async () => {
    const { session } = await signUp(s, "forge@ex.test");
    const [h, p] = session.access_token.split(".");
    const claims = JSON.parse(Buffer.from(p, "base64url"));
    const forged = [
      `${h}.${Buffer.from(JSON.stringify({ ...claims, sub: "someone-else" })).toString("base64url")}.${session.access_token.split(".")[2]}`,
      `${Buffer.from('{"alg":"none","typ":"JWT"}').toString("base64url")}.${p}.`,
      "not-a-token",
    ];
    for (const token of forged) {
      const r = await fetch(`${s.url}/rest/v1/documents?select=id`, {
        headers: { apikey: s.anonKey, Authorization: `Bearer ${token}` },
      });
      assert.equal(r.status, 401, token);
    }
    const noKey = await fetch(`${s.url}/rest/v1/documents?select=id`, { headers: { apikey: "x" } });
    assert.equal(noKey.status, 401);

    const dir2 = mkdtempSync(join(tmpdir(), "standin-"));
    const short = await startStandin(join(dir2, "cloud.db"), ["--token-ttl", "1"]);
    try {
      const { c, session } = await signUp(short, "short@ex.test");
      await new Promise((r) => setTimeout(r, 2100));
      const old = await fetch(`${short.url}/rest/v1/documents?select=id`, {
        headers: { apikey: short.anonKey, Authorization: `Bearer ${session.access_token}` },
      });
      assert.equal(old.status, 401);
      // The client refreshes an expired session by itself before its next call.
      assert.equal((await c.from("documents").select("id")).status, 200);
    } finally {
      await short.stop();
      rmSync(dir2, { recursive: true, force: true });
    }
  });
});

describe("documents", () => {
  let a, b;
  before(async () => {
    a = await signUp(s, "docs-a@ex.test");
    b = await signUp(s, "docs-b@ex.test");
  });

  test("push_document assigns versions and answers a stale version with the cloud's text", async () => {
    const doc = { id: crypto.randomUUID(), path: "notes/a.md", content: "# A\n中文\n" };
    assert.deepEqual((await push(a.c, { ...doc, expected: 0 })).data, { status: "ok", version: 1 });
    assert.deepEqual((await push(a.c, { ...doc, content: "v2", expected: 1 })).data, { status: "ok", version: 2 });
    assert.deepEqual((await push(a.c, { ...doc, content: "other", expected: 1 })).data, {
      status: "conflict",
      server_version: 2,
      server_content: "v2",
    });
    const badHash = await a.c.rpc("push_document", {
      p_id: doc.id, p_path: doc.path, p_content: "x", p_content_hash: sha256("y"), p_expected_version: 2, p_device_id: "d",
    });
    assert.match(badHash.error?.message ?? "", /hash/);
    // Another account sees nothing of it and cannot write it.
    assert.deepEqual((await b.c.from("documents").select("id").eq("path", "notes/a.md")).data, []);
    assert.match((await push(b.c, { ...doc, expected: 2 })).error?.message ?? "", /another account/);
    // Nor can a caller without a session.
    assert.equal((await push(client(s), { ...doc, expected: 2 })).status, 401);
    // Paths are stored as given: refusing a hostile path is the receiving program's job,
    // and its tests need such rows in the cloud.
    const other = await signUp(s, "docs-hostile@ex.test");
    const hostile = { id: crypto.randomUUID(), path: "../outside.md", content: "x" };
    assert.equal((await push(other.c, { ...hostile, expected: 0 })).data.status, "ok");
  });

  test("listing, lookup by path, counting and the pull cursor, as the sync code asks", async () => {
    const since = new Date(0).toISOString();
    const before = await a.c.from("documents").select("*", { count: "exact", head: true }).gt("updated_at", since);
    const ids = [];
    for (const path of ["z.md", "m/b.md", "m/a.md"]) {
      const id = crypto.randomUUID();
      ids.push(id);
      assert.equal((await push(a.c, { id, path, content: path, expected: 0 })).data.status, "ok");
    }
    const list = await a.c.from("documents").select("id,path,content_hash,version").is("deleted_at", null)
      .order("path", { ascending: true }).range(0, 999);
    assert.deepEqual(list.data.map((r) => r.path), ["m/a.md", "m/b.md", "notes/a.md", "z.md"]);
    assert.deepEqual(Object.keys(list.data[0]), ["id", "path", "content_hash", "version"]);
    assert.equal(list.data[0].content_hash, sha256("m/a.md"));

    const one = await a.c.from("documents").select("id,path,content,content_hash,version,deleted_at,updated_at")
      .eq("path", "m/b.md").maybeSingle();
    assert.equal(one.data.id, ids[1]);
    assert.equal(one.data.deleted_at, null);
    assert.equal((await a.c.from("documents").select("id").eq("path", "none.md").maybeSingle()).data, null);

    const count = await a.c.from("documents").select("*", { count: "exact", head: true }).gt("updated_at", since);
    assert.equal(count.count, before.count + 3);
    assert.equal(count.data, null);

    // The pull: strictly later than the cursor, oldest first, pages of 2 here.
    const seen = [];
    let cursor = since;
    for (;;) {
      const page = await a.c.from("documents").select("id,path,updated_at,deleted_at")
        .gt("updated_at", cursor).order("updated_at", { ascending: true }).limit(2);
      assert.equal(page.error, null);
      seen.push(...page.data.map((r) => r.path));
      if (page.data.length < 2) break;
      cursor = page.data.at(-1).updated_at;
    }
    assert.deepEqual(seen, ["notes/a.md", "z.md", "m/b.md", "m/a.md"]);
    assert.deepEqual((await b.c.from("documents").select("id")).data, []);
  });

  test("delete_document checks the version, and a deleted row stays visible to the pull", async () => {
    const id = crypto.randomUUID();
    await push(a.c, { id, path: "gone.md", content: "bye", expected: 0 });
    const since = (await a.c.from("documents").select("updated_at").eq("id", id).single()).data.updated_at;
    assert.deepEqual((await a.c.rpc("delete_document", { p_id: id, p_expected_version: 7 })).data, {
      status: "conflict",
      server_version: 1,
    });
    assert.deepEqual((await b.c.rpc("delete_document", { p_id: crypto.randomUUID(), p_expected_version: 0 })).data, {
      status: "not_found",
    });
    assert.deepEqual((await a.c.rpc("delete_document", { p_id: id, p_expected_version: 1 })).data, { status: "ok" });
    assert.deepEqual((await a.c.rpc("delete_document", { p_id: id, p_expected_version: 2 })).data, { status: "not_found" });
    const live = await a.c.from("documents").select("path").is("deleted_at", null).eq("path", "gone.md");
    assert.deepEqual(live.data, []);
    const pulled = await a.c.from("documents").select("id,deleted_at").gt("updated_at", since);
    assert.equal(pulled.data.length, 1);
    assert.ok(pulled.data[0].deleted_at);
    // Pushing again on the agreed version brings the page back.
    assert.deepEqual((await push(a.c, { id, path: "gone.md", content: "back", expected: 2 })).data, { status: "ok", version: 3 });
  });

  test("the table itself is read-only for clients", async () => {
    const r = await a.c.from("documents").insert({ id: crypto.randomUUID(), path: "x.md" });
    assert.equal(r.status, 403);
  });
});

describe("attachments", () => {
  test("upload, row upsert, download and removal, each account in its own space", async () => {
    const a = await signUp(s, "assets-a@ex.test");
    const b = await signUp(s, "assets-b@ex.test");
    const id = crypto.randomUUID();
    const key = `${a.user.id}/${id}.png`;
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00, 0xfe, 0x80]);
    const up = await a.c.storage.from(BUCKET).upload(key, bytes, { upsert: true, contentType: "application/octet-stream" });
    assert.equal(up.error, null);
    const again = await a.c.storage.from(BUCKET).upload(key, new Uint8Array([1, 2, 3]), { upsert: true });
    assert.equal(again.error, null);
    const noReplace = await a.c.storage.from(BUCKET).upload(key, bytes, { upsert: false });
    assert.match(noReplace.error?.message ?? "", /already exists/);

    const row = { id, user_id: a.user.id, path: "_resources/a.png", storage_key: key, content_hash: "h1", size: 3 };
    const cols = "id,path,storage_key,content_hash,size,deleted_at";
    const first = await a.c.from("assets").upsert(row, { onConflict: "id" }).select(cols).single();
    assert.deepEqual(first.data, { id, path: "_resources/a.png", storage_key: key, content_hash: "h1", size: 3, deleted_at: null });
    const second = await a.c.from("assets").upsert({ ...row, content_hash: "h2" }, { onConflict: "id" }).select(cols).single();
    assert.equal(second.data.content_hash, "h2");
    const listed = await a.c.from("assets").select(cols).is("deleted_at", null).order("path", { ascending: true }).range(0, 999);
    assert.equal(listed.data.length, 1);

    const down = await a.c.storage.from(BUCKET).download(key);
    assert.deepEqual(new Uint8Array(await down.data.arrayBuffer()), new Uint8Array([1, 2, 3]));

    // The other account reaches none of it.
    assert.ok((await b.c.storage.from(BUCKET).download(key)).error);
    assert.ok((await b.c.storage.from(BUCKET).upload(key, bytes, { upsert: true })).error);
    assert.equal((await b.c.from("assets").upsert({ ...row, user_id: b.user.id }, { onConflict: "id" }).select(cols)).status, 403);
    assert.equal((await b.c.from("assets").insert({ ...row, id: crypto.randomUUID() })).status, 403);
    assert.deepEqual((await b.c.from("assets").select("id")).data, []);

    const removed = await a.c.storage.from(BUCKET).remove([key]);
    assert.equal(removed.error, null);
    assert.equal(removed.data.length, 1);
    assert.ok((await a.c.storage.from(BUCKET).download(key)).error);
  });
});

describe("share links", () => {
  test("create with the page's path joined, list newest first, revoke; never on another's page", async () => {
    const a = await signUp(s, "share-a@ex.test");
    const b = await signUp(s, "share-b@ex.test");
    const docId = crypto.randomUUID();
    await push(a.c, { id: docId, path: "notes/section/index.md", content: "x", expected: 0 });
    const cols = "id,token,root_doc_id,include_children,allow_copy,expires_at,revoked_at,created_at,documents(path)";
    const make = (c, user, token, extra = {}) =>
      c.from("share_links").insert({
        user_id: user.id, token, root_doc_id: docId, include_children: true, allow_copy: false, expires_at: null, ...extra,
      }).select(cols).single();
    const first = await make(a.c, a.user, "a".repeat(48), { expires_at: "2024-03-08T10:00:00.000Z" });
    assert.equal(first.error, null);
    assert.deepEqual(first.data.documents, { path: "notes/section/index.md" });
    assert.equal(first.data.expires_at, "2024-03-08T10:00:00.000000+00:00");
    assert.equal(first.data.include_children, true);
    const second = await make(a.c, a.user, "b".repeat(48));
    assert.equal((await make(a.c, a.user, "b".repeat(48))).status, 409);

    const list = () => a.c.from("share_links").select(cols).is("revoked_at", null).order("created_at", { ascending: false });
    assert.deepEqual((await list()).data.map((l) => l.id), [second.data.id, first.data.id]);
    const revoke = await a.c.from("share_links").update({ revoked_at: new Date().toISOString() }).eq("id", first.data.id);
    assert.equal(revoke.error, null);
    assert.deepEqual((await list()).data.map((l) => l.id), [second.data.id]);

    // Another account can neither see these links, nor revoke them, nor share a's page.
    assert.deepEqual((await b.c.from("share_links").select("id")).data, []);
    await b.c.from("share_links").update({ revoked_at: new Date().toISOString() }).eq("id", second.data.id);
    assert.deepEqual((await list()).data.map((l) => l.id), [second.data.id]);
    assert.equal((await make(b.c, b.user, "c".repeat(48))).status, 409);

    // A link whose page is gone from the cloud lists without a path.
    await a.c.rpc("delete_document", { p_id: docId, p_expected_version: 1 });
    assert.equal((await list()).data[0].documents, null);
  });
});

describe("account deletion", () => {
  test("the function removes the account and everything it owns", async () => {
    const a = await signUp(s, "delete-me@ex.test");
    await push(a.c, { id: crypto.randomUUID(), path: "p.md", content: "x", expected: 0 });
    const key = `${a.user.id}/${crypto.randomUUID()}.bin`;
    await a.c.storage.from(BUCKET).upload(key, new Uint8Array([1]), { upsert: true });
    const token = a.session.access_token;
    const anonymous = await client(s).functions.invoke("delete-account", { method: "POST" });
    assert.ok(anonymous.error);
    const { data, error } = await a.c.functions.invoke("delete-account", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.equal(error, null);
    assert.deepEqual(data, { ok: true });
    assert.equal((await a.c.from("documents").select("id")).status, 401);
    const again = await client(s).auth.signInWithPassword({ email: "delete-me@ex.test", password: "secret1" });
    assert.equal(again.error?.message, "Invalid login credentials");
  });
});

describe("test controls", () => {
  test("the n-th request fails, answers can be slowed, procedures can be made to conflict", async () => {
    const a = await signUp(s, "faults@ex.test");
    const q = () => a.c.from("documents").select("id");
    const before = (await s.control("stats")).requests;
    await s.control("faults", { fail_nth: 2, fail_message: "network down (injected)" });
    assert.equal((await q()).status, 200);
    const failed = await q();
    assert.equal(failed.status, 500);
    assert.equal(failed.error.message, "network down (injected)");
    assert.equal((await q()).status, 200);
    assert.equal((await s.control("stats")).requests, before + 3);

    await s.control("faults", { delay_ms: 300 });
    const t0 = Date.now();
    await q();
    assert.ok(Date.now() - t0 >= 300);

    const id = crypto.randomUUID();
    await s.control("faults", { conflict_next: 1 });
    assert.equal((await push(a.c, { id, path: "c.md", content: "x", expected: 0 })).data.status, "conflict");
    assert.equal((await push(a.c, { id, path: "c.md", content: "x", expected: 0 })).data.status, "ok");
  });

  test("answers the page's cross-origin preflight", async () => {
    const r = await fetch(`${s.url}/rest/v1/rpc/push_document`, {
      method: "OPTIONS",
      headers: { Origin: "fw://localhost", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "apikey,authorization,content-type" },
    });
    assert.equal(r.status, 204);
    assert.equal(r.headers.get("access-control-allow-origin"), "fw://localhost");
    assert.equal(r.headers.get("access-control-allow-headers"), "apikey,authorization,content-type");
  });

  test("the state lives in the SQLite file and survives a restart", async () => {
    const file = join(dir, "restart.db");
    let t = await startStandin(file);
    const { c } = await signUp(t, "restart@ex.test");
    await push(c, { id: crypto.randomUUID(), path: "kept.md", content: "kept", expected: 0 });
    await t.stop();
    t = await startStandin(file);
    try {
      const c2 = client(t);
      assert.equal((await c2.auth.signInWithPassword({ email: "restart@ex.test", password: "secret1" })).error, null);
      assert.deepEqual((await c2.from("documents").select("path,content")).data, [{ path: "kept.md", content: "kept" }]);
    } finally {
      await t.stop();
    }
  });
});
