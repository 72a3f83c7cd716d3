// The real program built against the stand-in cloud backend: sign up in the settings, see a
// page reach the cloud, change it in the cloud and see it arrive, share it and read the
// link's row.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { H as kitH, waitUntil } from "../editorKit.mjs";
import { Driver } from "../webdriver.mjs";

const program = process.env.FW_E2E_PROGRAM;
const uiDir = new URL("../../../ui", import.meta.url).pathname;
const { createClient } = await import(
  pathToFileURL(createRequire(join(uiDir, "package.json")).resolve("@supabase/supabase-js")).href
);
const tmp = process.env.FW_E2E_TMP;
const wiki = join(tmp, "cloud-wiki");
const settingsFile = join(process.env.XDG_CONFIG_HOME, "quillstone", "settings.json");
const sha256 = (text) => createHash("sha256").update(text, "utf8").digest("hex");

// The stand-in at the address and with the secret the program was built with.
async function startStandin() {
  const args = ["--db", join(tmp, "cloud.db"), "--port", process.env.FW_E2E_CLOUD_PORT, "--secret", process.env.FW_E2E_CLOUD_SECRET];
  const proc = spawn(process.env.FW_CLOUD_STANDIN, args, { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    proc.once("exit", (code) => reject(new Error(`stand-in exited with ${code}`)));
    createInterface({ input: proc.stdout }).once("line", resolve);
  });
  return { proc, ...JSON.parse(line) };
}

class NoWebSocket {
  constructor() {
    throw new Error("the live channel is not used");
  }
}

const H = `${kitH}
  const byText = (sel, text) => $$(sel).find((e) => e.textContent === text);
  const setValue = (el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const field = (label) => $$(".sp-field").find((f) => f.textContent.startsWith(label)).querySelector("input");
`;

describe("cloud sync in the real program", () => {
  let d, cloud, client;
  const page = (body, ...args) => d.run(H + body, ...args);
  const until = (body, ms) => d.waitFor(H + body, ms);
  const email = "e2e@ex.test";

  before(async () => {
    mkdirSync(wiki, { recursive: true });
    writeFileSync(join(wiki, "Hello.md"), "# Hello\n\nfrom the desktop\n");
    mkdirSync(join(process.env.XDG_CONFIG_HOME, "quillstone"), { recursive: true });
    cloud = await startStandin();
    await fetch(`${cloud.url}/__standin/invites`, { method: "POST", body: JSON.stringify({ code: "E2E-CODE" }) });
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root *');");
    await page(`const s = await fw.invoke("get_settings");
      await fw.invoke("update_settings", { settings: { ...s, wiki_dir: args[0], onboarded: true } }); return true;`, wiki);
    await d.request("POST", `/session/${d.session}/refresh`, {});
    await until(`return !!$(".layout") && !!$(".rail");`);
    client = createClient(cloud.url, cloud.anon_key, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: NoWebSocket },
    });
  });
  after(async () => {
    if (d) await d.close();
    cloud?.proc.kill("SIGTERM");
  });

  test("signing up in the settings sends the wiki's page to the cloud", async () => {
    await page(`down($(".rail-button[data-view=settings]")); return true;`);
    await until(`return !!byText(".sm-cat", "账号与同步");`);
    await page(`down(byText(".sm-cat", "账号与同步"));
      down(byText("button", "有邀请码？注册")); return true;`);
    await until(`return !!field("邀请码");`);
    await page(`setValue(field("邮箱"), args[0]); setValue(field("密码"), "secret1"); setValue(field("邀请码"), "E2E-CODE");
      return true;`, email);
    await page(`down(byText("button", "注册")); return true;`);
    await until(`return $(".sp-auth-logged-in-block") && $(".ssl-text").textContent === "已同步";`, 20000);
    const { error } = await client.auth.signInWithPassword({ email, password: "secret1" });
    assert.equal(error, null);
    const rows = await waitUntil(async () => {
      const { data } = await client.from("documents").select("id,path,content,version").is("deleted_at", null);
      return data?.length ? data : null;
    }, 15000);
    assert.deepEqual(rows.map((r) => [r.path, r.content]), [["Hello.md", "# Hello\n\nfrom the desktop\n"]]);
    // The session lives in the credential store, not in the page's storage.
    const stored = await page(`return Object.keys(localStorage).filter((k) => k.includes("session") || k.includes("sb-"));`);
    assert.deepEqual(stored.value, ["ferrowood.sync.has-session"]);
    await page(`down($(".sm-close")); return true;`);
  });

  test("a change made in the cloud arrives with the next sync", async () => {
    const { data: row } = await client.from("documents").select("id,version").eq("path", "Hello.md").single();
    const text = "# Hello\n\nchanged in the cloud\n";
    const { data } = await client.rpc("push_document", {
      p_id: row.id, p_path: "Hello.md", p_content: text, p_content_hash: sha256(text),
      p_expected_version: row.version, p_device_id: "another-device",
    });
    assert.equal(data.status, "ok");
    await page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true })); return true;`);
    await waitUntil(() => readFileSync(join(wiki, "Hello.md"), "utf8") === text, 15000);
  });

  test("sharing the page makes a link whose row points at the page", async () => {
    await page(`down($(".rail-button[data-view=wiki]")); return true;`);
    await until(`return !!$$(".tree-row").find((r) => r.dataset.path && r.dataset.path.endsWith("/Hello.md"));`);
    await page(`down($$(".tree-row").find((r) => r.dataset.path.endsWith("/Hello.md"))); return true;`);
    await until(`return !!$(".pane-tool[title='分享此文档']");`);
    await page(`down($(".pane-tool[title='分享此文档']")); return true;`);
    await until(`return !!byText("button", "创建分享链接");`);
    await page(`down(byText("button", "创建分享链接")); return true;`);
    const url = await until(`return $(".shd-url") && $(".shd-url").textContent;`);
    const token = url.split("/s/")[1];
    assert.match(token, /^[0-9a-f]{48}$/);
    const { data: link } = await client.from("share_links").select("token,include_children,allow_copy,expires_at,documents(path)").eq("token", token).single();
    assert.deepEqual(link, { token, include_children: true, allow_copy: false, expires_at: null, documents: { path: "Hello.md" } });
    await until(`return $$(".sll-title").map((e) => e.textContent).join() === "Hello";`);
  });
});
