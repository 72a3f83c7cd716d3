// The search box of the real program over its real wiki index: English and Chinese words
// with highlighted snippets, and results that follow pages being written, renamed and
// deleted.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { H as kitH } from "./editorKit.mjs";
import { Driver } from "./webdriver.mjs";

const program = process.env.FW_E2E_PROGRAM;
const wiki = join(process.env.FW_E2E_TMP, "search-wiki");
const chinese = new URL("../backend/data/md-zh/dromara__Sa-Token__sa-token-doc_fun_sso-vs-oauth2.md", import.meta.url);
const settingsFile = join(process.env.XDG_CONFIG_HOME, "quillstone", "settings.json");

const H = `${kitH}
  const setValue = (el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const hits = () => $$(".page-row.hit").map((r) => ({
    title: r.querySelector(".page-row-title").textContent,
    snippet: r.querySelector(".search-snippet").innerHTML,
  }));
`;

describe("the search box", () => {
  let d;
  const earlierSettings = existsSync(settingsFile) ? readFileSync(settingsFile) : null;
  const page = (body, ...args) => d.run(H + body, ...args);
  const until = (body, ms) => d.waitFor(H + body, ms);
  // Types the query afresh (a changed query searches again) until the hits satisfy `check`,
  // a script over `h`, the list of hits.
  const searchUntil = async (query, check, ms = 10000) => {
    const end = Date.now() + ms;
    for (;;) {
      await page(`setValue($(".page-list-search"), ""); return true;`);
      await page(`setValue($(".page-list-search"), args[0]); return true;`, query);
      const r = await until(`const h = hits(); return (${check}) ? h : null;`, 1500).catch(() => null);
      if (r) return r;
      if (Date.now() > end) {
        const now = await page(`return hits();`);
        throw new Error(`no hits as expected for ${query}: ${JSON.stringify(now.value)}`);
      }
    }
  };

  before(async () => {
    mkdirSync(join(wiki, "zh"), { recursive: true });
    writeFileSync(join(wiki, "Rust.md"), "# Rust\n\nOwnership and borrowing keep memory safe.\n");
    writeFileSync(join(wiki, "Python.md"), "# Python\n\nDynamic typing <script>x</script> & more.\n");
    writeFileSync(join(wiki, "zh", "单点登录.md"), readFileSync(chinese));
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete' && !!window.__FW__;");
    const r = await page(`const s = await fw.invoke("get_settings");
       await fw.invoke("update_settings", { settings: { ...s, wiki_dir: args[0], onboarded: true } });
       return true;`, wiki);
    assert.equal(r.value, true, JSON.stringify(r));
    await d.request("POST", `/session/${d.session}/refresh`, {});
    await until(`return !!$(".layout") && !!$(".rail");`);
    await page(`down($(".rail-button[data-view=search]")); return true;`);
    await until(`return !!$(".page-list-search");`);
  });
  after(async () => {
    await d?.close();
    if (earlierSettings) writeFileSync(settingsFile, earlierSettings);
    else rmSync(settingsFile, { force: true });
  });

  test("an English word finds its page with the word in bold and the rest escaped", async () => {
    const h = await searchUntil("OWNERSHIP", "h.length === 1");
    assert.equal(h[0].title, "Rust");
    assert.match(h[0].snippet, /<b>Ownership<\/b> and borrowing/);
    const p = await searchUntil("typing", "h.length === 1");
    assert.equal(p[0].title, "Python");
    assert.ok(!p[0].snippet.includes("<script"), p[0].snippet);
    assert.ok(p[0].snippet.includes("&lt;script&gt;"), p[0].snippet);
  });

  test("Chinese typed without spaces finds the page by its words", async () => {
    const h = await searchUntil("统一认证", "h.length >= 1");
    assert.equal(h[0].title, "单点登录");
    assert.match(h[0].snippet, /<b>(统一|认证)<\/b>/);
  });

  test("a page written, renamed and deleted is found, found anew and gone", async () => {
    const file = join(wiki, "Zebra.md");
    await page(`await fw.invoke("write_page", { path: args[0], content: "A zebra crossing" }); return true;`, file);
    await searchUntil("zebra", "h.length === 1 && h[0].title === 'Zebra'");
    await page(`await fw.invoke("rename_page", { oldPath: args[0], newPath: args[1] }); return true;`, file,
      join(wiki, "Stripes.md"));
    await searchUntil("zebra", "h.length === 1 && h[0].title === 'Stripes'");
    await page(`await fw.invoke("delete_page", { path: args[0] }); return true;`, join(wiki, "Stripes.md"));
    // An empty list shows before any search answers, so the command itself is asked here.
    const gone = await until(`const r = await fw.invoke("search_pages", { dir: ${JSON.stringify(wiki)}, query: "zebra" });
      return r.length === 0;`, 10000);
    assert.equal(gone, true);
  });
});
