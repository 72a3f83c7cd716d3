// The real program under a virtual display, driven from its own page.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Driver } from "./webdriver.mjs";

const program = process.env.FW_E2E_PROGRAM;
const settingsFile = join(process.env.XDG_CONFIG_HOME, "quillstone", "settings.json");

describe("the program's window", () => {
  let d;
  before(async () => {
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root *');");
  });
  after(async () => d && (await d.close()));

  test("serves the embedded page with its scripts in order", async () => {
    const r = await d.run(`return {
      title: document.title,
      bridge: typeof fw.invoke,
      alertReplaced: !/native code/.test(String(window.alert)),
      styled: document.styleSheets.length > 0,
      platform: document.documentElement.dataset.platform,
    };`);
    assert.deepEqual(r.value, {
      title: "Ferrowood",
      bridge: "function",
      alertReplaced: true,
      styled: true,
      platform: "desktop",
    });
  });

  test("answers commands and refuses unknown ones with their texts", async () => {
    const r = await d.run(`
      const out = {};
      out.platform = await fw.invoke("get_platform", { ignored: 1 });
      try { await fw.invoke("Get_Platform"); } catch (e) { out.unknown = e; }
      try { await fw.invoke("read_page", {}); } catch (e) { out.missing = e; }
      try { await fw.invoke("read_page", { path: null }); } catch (e) { out.nullArg = e; }
      try { await fw.invoke("write_page", { path: "/x.md", content: "", mtime: 1.5 }); } catch (e) { out.fraction = e; }
      try { await fw.invoke("get_cloud_config"); } catch (e) { out.cloud = e; }
      return out;`);
    assert.deepEqual(r.value, {
      platform: "linux",
      unknown: "Command Get_Platform not found",
      missing: "invalid args `path` for command `read_page`: command read_page missing required key path",
      nullArg: "invalid args `path` for command `read_page`: invalid type: null, expected a string",
      fraction: "invalid args `mtime` for command `write_page`: invalid type: floating point `1.5`, expected i64",
      cloud: "cloud sync is not configured in this build",
    });
  });

  test("settings round-trip through the real file; keys stay out of it", async () => {
    assert.equal(existsSync(settingsFile), false, "nothing is written before the first save");
    const r = await d.run(`
      const s = await fw.invoke("get_settings");
      s.theme = "dark";
      s.wiki_dir = "/tmp/some-wiki";
      s.providers.openai.api_key = "sk-e2e-secret";
      await fw.invoke("update_settings", { settings: s });
      return { saved: s, read: await fw.invoke("get_settings") };`);
    assert.deepEqual(r.value.read, r.value.saved);
    const text = readFileSync(settingsFile, "utf8");
    assert.match(text, /^\{\n  "active_provider": "emberline",\n/);
    assert.match(text, /"theme": "dark"/);
    assert.doesNotMatch(text, /sk-e2e-secret/);
    assert.equal(existsSync(join(process.env.XDG_CONFIG_HOME, "quillstone", "credentials.json")), false,
      "the key went to the Secret Service, not to the fallback file");
    assert.equal(statSync(settingsFile).mode & 0o777, 0o600);
  });

  test("a broken settings file is reported, the page stays up", async (t) => {
    const good = readFileSync(settingsFile);
    t.after(() => writeFileSync(settingsFile, good));
    writeFileSync(settingsFile, "{ broken");
    const r = await d.run(`
      try { await fw.invoke("get_settings"); return "no error"; } catch (e) { return e; }`);
    assert.equal(r.value, "key must be a string at line 1 column 3");
    const shown = await d.run("return document.querySelector('#root').textContent.length > 0;");
    assert.equal(shown.value, true);
  });

  test("a missing configuration folder gives the defaults", async (t) => {
    const saved = readFileSync(settingsFile);
    t.after(() => {
      mkdirSync(join(process.env.XDG_CONFIG_HOME, "quillstone"), { recursive: true });
      writeFileSync(settingsFile, saved);
    });
    rmSync(process.env.XDG_CONFIG_HOME, { recursive: true, force: true });
    const r = await d.run(`return (await fw.invoke("get_settings")).active_provider;`);
    assert.equal(r.value, "emberline");
    assert.equal(existsSync(process.env.XDG_CONFIG_HOME), false);
  });

  test("a task's answer comes after a later synchronous call's", async () => {
    const r = await d.run(`
      const order = [];
      const task = fw.invoke("llm_query", { question: "q", streamId: "s1", history: [], wikiDir: "/tmp" })
        .then(() => order.push("task ok"), (e) => order.push("task: " + e));
      const sync = fw.invoke("get_platform").then(() => order.push("sync"));
      await Promise.all([task, sync]);
      return order;`);
    // The question fails here (its folder is not the configured wiki folder), and only after
    // waiting for the index, so the synchronous call is answered first.
    assert.equal(r.value.length, 2);
    assert.equal(r.value[0], "sync");
    assert.match(r.value[1], /^task: /);
  });

  test("events reach listeners, and stop after unlisten", async () => {
    const r = await d.run(`
      const got = [];
      const stop = await fw.listen("e2e-ping", (e) => got.push(e.payload));
      await fw.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
      await new Promise((res) => setTimeout(res, 300));
      stop();
      await fw.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 2 } });
      await new Promise((res) => setTimeout(res, 300));
      return got;`);
    assert.deepEqual(r.value, [{ n: 1 }]);
  });

  test("refuses what the page may not do, with no effect", async () => {
    const r = await d.run(`
      const out = {};
      try { await fw.invoke("plugin:opener|open_path", { path: "/etc" }); } catch (e) { out.openPath = e; }
      try { await fw.invoke("plugin:opener|open_url", { url: "javascript:alert(1)" }); } catch (e) { out.js = e; }
      try { await fw.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }); } catch (e) { out.file = e; }
      try { await fw.invoke("plugin:sql|load", { db: "sqlite:/tmp/outside.db" }); } catch (e) { out.sql = e; }
      return out;`);
    assert.deepEqual(r.value, {
      openPath: 'opener.open_path not allowed on window "main": the command is not in its permission set',
      js: "Not allowed to open url javascript:alert(1)",
      file: "Not allowed to open url file:///etc/passwd",
      sql: "database sqlite:/tmp/outside.db is outside the wiki's .ferrowood folder",
    });
    assert.equal(existsSync("/tmp/outside.db"), false);
  });

  test("malformed messages from the page are answered and do no harm", async () => {
    const r = await d.run(`
      const h = window.webkit.messageHandlers.fw;
      const answers = [];
      for (const m of ["{not json", "[]", JSON.stringify({ cmd: 5 }), "\\u0000"]) answers.push(JSON.parse(await h.postMessage(m)));
      answers.push(await fw.invoke("get_platform"));
      return answers;`);
    assert.deepEqual(r.value, [
      { err: "malformed command message" },
      { err: "malformed command message" },
      { err: "malformed command message" },
      { err: "malformed command message" },
      "linux",
    ]);
  });

  test("SQL works inside the wiki's product folder", async () => {
    const wiki = join(process.env.FW_E2E_TMP, "wiki");
    mkdirSync(join(wiki, ".ferrowood"), { recursive: true });
    const r = await d.run(`
      const s = await fw.invoke("get_settings").catch(() => null);
      const settings = s ?? { active_provider: "emberline", providers: {} };
      settings.wiki_dir = args[0];
      await fw.invoke("update_settings", { settings });
      const db = "sqlite:" + await fw.invoke("plugin:path|join", { paths: [args[0], ".ferrowood", "sync.db"] });
      await fw.invoke("plugin:sql|load", { db });
      await fw.invoke("plugin:sql|execute", { db, query: "create table if not exists m (k text primary key, v text not null)", values: [] });
      await fw.invoke("plugin:sql|execute", { db, query: "insert or replace into m (k, v) values (?, ?)", values: ["device_id", "abc"] });
      return await fw.invoke("plugin:sql|select", { db, query: "select v from m where k = ?", values: ["device_id"] });`,
      wiki);
    assert.deepEqual(r.value, [{ v: "abc" }]);
    assert.ok(existsSync(join(wiki, ".ferrowood", "sync.db")));
  });

  test("the cloud session's tokens go to the credential store, under the program's own keys only", async () => {
    const r = await d.run(`
      const out = {};
      await fw.invoke("plugin:secrets|put", { key: "session.access", value: "e2e-access-token" });
      await fw.invoke("plugin:secrets|put", { key: "session.refresh", value: "e2e-refresh-token" });
      out.access = await fw.invoke("plugin:secrets|get", { key: "session.access" });
      await fw.invoke("plugin:secrets|remove", { key: "session.access" });
      out.removed = await fw.invoke("plugin:secrets|get", { key: "session.access" });
      out.refresh = await fw.invoke("plugin:secrets|get", { key: "session.refresh" });
      try { await fw.invoke("plugin:secrets|get", { key: "provider:openai" }); } catch (e) { out.foreign = e; }
      return out;`);
    assert.deepEqual(r.value, {
      access: "e2e-access-token",
      removed: null,
      refresh: "e2e-refresh-token",
      foreign: 'secret key "provider:openai" is not one the program keeps',
    });
    assert.equal(existsSync(join(process.env.XDG_CONFIG_HOME, "quillstone", "credentials.json")), false,
      "the tokens went to the Secret Service, not to the fallback file");
    if (existsSync(settingsFile)) assert.doesNotMatch(readFileSync(settingsFile, "utf8"), /e2e-refresh-token/);
  });

  test("a page created on disk reaches a listener as a file-changed event from the watcher thread", async () => {
    const wiki = join(process.env.FW_E2E_TMP, "watched-wiki");
    mkdirSync(join(wiki, "notes"), { recursive: true });
    const started = await d.run(`
      const s = await fw.invoke("get_settings").catch(() => null);
      const settings = s ?? { active_provider: "emberline", providers: {} };
      settings.wiki_dir = args[0];
      await fw.invoke("update_settings", { settings });
      window.__changes = [];
      window.__stopChanges = await fw.listen("file-changed", (e) => window.__changes.push(e.payload));
      return await fw.invoke("watch_wiki_dir", { dir: args[0] });`,
      wiki);
    assert.deepEqual(started, { value: null });
    const page = join(wiki, "notes", "from-node.md");
    writeFileSync(page, "# written by the test\n");
    writeFileSync(join(wiki, "notes", "ignored.txt"), "not a page");
    const changes = await d.waitFor(`
      return window.__changes.some((c) => c.kind === "modify") ? window.__changes : null;`);
    assert.deepEqual(changes, [
      { path: page, kind: "create" },
      { path: page, kind: "modify" },
    ]);
    const read = await d.run(`
      window.__stopChanges();
      return await fw.invoke("read_page", { path: args[0] });`, page);
    assert.deepEqual(read.value, { path: page, content: "# written by the test\n" });
  });
});

describe("files of the wiki through asset URLs", () => {
  let d;
  before(async () => {
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete';");
  });
  after(async () => d && (await d.close()));

  test("an image inside the wiki shows; one outside does not", async () => {
    const icon = new URL("../../build-config/icons/32x32.png", import.meta.url).pathname;
    const wiki = join(process.env.FW_E2E_TMP, "asset-wiki");
    const outside = join(process.env.FW_E2E_TMP, "asset-outside");
    mkdirSync(join(wiki, "_resources"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    copyFileSync(icon, join(wiki, "_resources", "a b.png"));
    copyFileSync(icon, join(outside, "c.png"));
    const r = await d.run(`
      const s = await fw.invoke("get_settings");
      s.wiki_dir = args[0];
      await fw.invoke("update_settings", { settings: s });
      const show = (path) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve("refused");
        img.src = fw.convertFileSrc(path);
      });
      return [await show(args[1]), await show(args[2]), await show(args[0] + "/../asset-outside/c.png")];`,
      wiki, join(wiki, "_resources", "a b.png"), join(outside, "c.png"));
    assert.deepEqual(r.value, [32, "refused", "refused"]);
  });
});

describe("start-up failures", () => {
  test("no display: exit code 101 after one line on standard error", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(program, ["--ignored-argument"], { env, encoding: "utf8", timeout: 30000 });
    assert.equal(r.status, 101);
    assert.equal(r.stderr.trimEnd().split("\n").length, 1, r.stderr);
    assert.match(r.stderr, /^error while running the application: /);
  });
});
