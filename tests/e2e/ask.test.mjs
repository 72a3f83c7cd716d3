// The assistant on the real program: a provider configured in the settings, a connection
// test, and a question whose answer streams from a stand-in provider on 127.0.0.1.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { H as kitH } from "./editorKit.mjs";
import { Driver } from "./webdriver.mjs";

const program = process.env.FW_E2E_PROGRAM;
const wiki = join(process.env.FW_E2E_TMP, "ask-wiki");
const settingsFile = join(process.env.XDG_CONFIG_HOME, "quillstone", "settings.json");
const KEY = "sk-e2e-stand-in-0123";
const ANSWER = ["河流", "来自", " [[Alpha]]", "。", "\n\n", "**完**"];

// An OpenAI-compatible provider: one-shot replies for the connection test, and streamed
// answers that stop after their second piece until the test has seen the page mid-answer
// (a busy machine could otherwise deliver the whole answer between two looks).
function standIn() {
  const requests = [];
  let release;
  const midAnswer = new Promise((resolve) => (release = resolve));
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", async () => {
      const json = JSON.parse(body || "{}");
      requests.push({ url: req.url, auth: req.headers.authorization, body: json });
      if (req.url !== "/v1/chat/completions" || req.headers.authorization !== `Bearer ${KEY}`) {
        res.writeHead(401, { "content-type": "application/json" }).end('{"error":"bad key"}');
        return;
      }
      if (!json.stream) {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: "OK" } }] }));
        return;
      }
      res.writeHead(200, { "content-type": "text/event-stream" });
      for (const [i, piece] of ANSWER.entries()) {
        if (i === 2) await midAnswer;
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
        await new Promise((r) => setTimeout(r, 150));
      }
      res.end("data: [DONE]\n\n");
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, requests, release, port: server.address().port })),
  );
}

const H = `${kitH}
  const setValue = (el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
`;

describe("the Ask panel", () => {
  let d;
  let provider;
  let assistantBuilt = true;
  // The suites after this one find the settings as they were.
  const earlierSettings = existsSync(settingsFile) ? readFileSync(settingsFile) : null;
  const page = (body, ...args) => d.run(H + body, ...args);
  const until = (body, ms) => d.waitFor(H + body, ms);

  before(async () => {
    mkdirSync(wiki, { recursive: true });
    writeFileSync(join(wiki, "Alpha.md"), "# Alpha\n\n河流从山里来，流向大海。\n");
    writeFileSync(join(wiki, "Beta.md"), "# Beta\n\n山和树。\n");
    provider = await standIn();
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete' && !!window.__FW__;");
    // A build without the assistant's back end has nothing to stream; say so and skip.
    const probe = await page(`try {
        await fw.invoke("llm_test_provider", { provider: { protocol: "openai", base_url: "http://127.0.0.1:1/v1", api_key: "", model: "m" } });
      } catch (e) { return String(e); }
      return "";`);
    assistantBuilt = !String(probe.value).includes("not available in this build");
    const r = await page(
      `const s = await fw.invoke("get_settings");
       const openai = { protocol: "openai", base_url: args[1], api_key: args[2], model: "stand-in" };
       await fw.invoke("update_settings", { settings: { ...s, wiki_dir: args[0], onboarded: true,
         active_provider: "openai", providers: { ...s.providers, openai } } });
       return true;`,
      wiki,
      `http://127.0.0.1:${provider.port}/v1`,
      KEY,
    );
    assert.equal(r.value, true, JSON.stringify(r));
    await d.request("POST", `/session/${d.session}/refresh`, {});
    await until(`return !!$(".layout") && !!$(".rail");`);
  });
  after(async () => {
    await d?.close();
    provider?.server.close();
    if (earlierSettings) writeFileSync(settingsFile, earlierSettings);
    else rmSync(settingsFile, { force: true });
  });

  test("the settings screen tests the provider; the key stays out of the file and the page's storage", async (t) => {
    if (!assistantBuilt) return t.skip("the assistant is not built into this program");
    await page(`down($(".rail-button[data-view=settings]")); return true;`);
    await until(`const c = $$(".sm-cat").find((e) => e.textContent === "AI 模型"); if (c) down(c); return !!c;`);
    const shown = await until(`const s = $("[data-category=ai]"); const f = s && s.querySelector("input[type=password]");
      return f && f.value ? { type: f.type, tab: s.querySelector(".pf-tab.active").textContent } : null;`);
    assert.deepEqual(shown, { type: "password", tab: "openai" });
    await page(`down($("[data-category=ai] .pf-test")); return true;`);
    const ok = await until(`const e = $("[data-category=ai] .pf-test-ok, [data-category=ai] .pf-test-error");
      return e && e.textContent;`);
    assert.match(ok, /^连接正常 · \d+\.\ds · 回复:OK$/);
    const test = provider.requests.find((q) => !q.body.stream);
    assert.equal(test.body.model, "stand-in");
    assert.equal(test.body.messages.at(-1).content, "请只回复两个字母: OK");
    assert.equal(readFileSync(settingsFile, "utf8").includes(KEY), false, "the key is not in the settings file");
    const stored = await page(`return Object.keys(localStorage).map((k) => localStorage.getItem(k)).join("\\n");`);
    assert.equal(stored.value.includes(KEY), false);
    await page(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await until(`return !$(".sm-dialog");`);
  });

  test("a question streams its answer token by token, and its page link opens the page", async (t) => {
    if (!assistantBuilt) return t.skip("the assistant is not built into this program");
    await page(`down($(".rail-button[data-view=ask]")); return true;`);
    await until(`return !!$(".ask-input-row input");`);
    await page(`setValue($(".ask-input-row input"), "河流从哪里来?"); down($(".ask-send")); return true;`);
    // Seen mid-answer: part of the text with the cursor after it.
    const partial = await until(`const m = $(".ask-msg-assistant");
      return m && m.textContent.startsWith("河流") && !m.textContent.includes("完") && $(".ask-cursor") ? m.textContent : null;`);
    assert.ok(partial.length < "河流来自 Alpha。完".length);
    provider.release();
    await until(`const m = $(".ask-msg-assistant"); return m && m.textContent.includes("完") && !$(".ask-cursor");`, 20000);
    const shown = await page(`const m = $(".ask-msg-assistant");
      return { link: m.querySelector(".ask-wikilink").textContent, bold: m.querySelector("strong").textContent,
        user: $(".ask-msg-user").textContent };`);
    assert.deepEqual(shown.value, { link: "Alpha", bold: "完", user: "河流从哪里来?" });
    const streamed = provider.requests.find((q) => q.body.stream);
    assert.equal(streamed.auth, `Bearer ${KEY}`);
    assert.match(JSON.stringify(streamed.body.messages), /河流从哪里来/);
    await page(`down($(".ask-wikilink")); return true;`);
    await until(`return $$(".tab").some((t) => t.dataset.tabPath && t.dataset.tabPath.endsWith("/Alpha.md"));`);
  });
});
