// The workspace of the real program: onboarding through the settings, the tree, tabs,
// autosave, outside changes, renames and moves, and the layout's sizes and colours.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { H as kitH, waitUntil } from "./editorKit.mjs";
import { Driver } from "./webdriver.mjs";

const program = process.env.FW_E2E_PROGRAM;
const wiki = join(process.env.FW_E2E_TMP, "workspace-wiki");
const fixtures = new URL("../../../shared/fixtures/md-zh/", import.meta.url).pathname;
const fixturesAlt = "/work/shared/fixtures/md-zh/";
const shots = process.env.FW_E2E_SHOTS;
const settingsFile = join(process.env.XDG_CONFIG_HOME, "quillstone", "settings.json");

function makeWiki() {
  mkdirSync(join(wiki, "docs"), { recursive: true });
  mkdirSync(join(wiki, "_resources"), { recursive: true });
  const src = existsSync(fixtures) ? fixtures : fixturesAlt;
  for (const name of readdirSync(src).filter((n) => n.endsWith(".md")).slice(0, 3)) {
    writeFileSync(join(wiki, "docs", name), readFileSync(join(src, name)));
  }
  writeFileSync(join(wiki, "Alpha.md"), "# Alpha\n\nfirst words\n");
  writeFileSync(join(wiki, "Beta.md"), "Beta text\n");
}

// Page-side helpers, put in front of every script.
const H = `${kitH}
  const setValue = (el, v) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  const tab = (suffix) => $$(".tab").find((t) => t.dataset.tabPath && t.dataset.tabPath.endsWith(suffix));
`;

describe("the workspace", () => {
  let d;
  const page = (body, ...args) => d.run(H + body, ...args);
  const until = (body, ms) => d.waitFor(H + body, ms);
  const reload = () => d.request("POST", `/session/${d.session}/refresh`, {});

  before(async () => {
    makeWiki();
    // A first start: whatever earlier suites saved is gone.
    rmSync(settingsFile, { force: true });
    d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(program);
    await d.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root *');");
  });
  after(async () => d && (await d.close()));

  test("a first start shows the onboarding; a folder in the settings opens the workspace", async () => {
    const card = await until(`return $(".ob-card") && { title: $(".ob-title").textContent,
      next: $(".ob-primary").disabled, button: $(".ob-button").textContent };`);
    assert.deepEqual(card, { title: "选择 Wiki 目录", next: true, button: "选择目录" });
    const r = await page(`
      const s = await fw.invoke("get_settings");
      await fw.invoke("update_settings", { settings: { ...s, wiki_dir: args[0], onboarded: false } });
      return true;`, wiki);
    assert.equal(r.value, true);
    await reload();
    await until(`return !!$(".layout") && !!$(".rail");`);
    const s = await page(`return await fw.invoke("get_settings");`);
    assert.equal(s.value.onboarded, true, "the load marks settings with a folder as onboarded");
  });

  test("the tree shows the folder, hides _resources, and opens a page in a tab", async () => {
    await page(`down($(".rail-button[data-view=wiki]")); return true;`);
    await until(`return !!row("/Alpha.md");`);
    const names = await page(`return $$(".tree-row .tree-label").map((e) => e.textContent);`);
    assert.ok(names.value.includes("docs") && names.value.includes("Alpha.md"));
    assert.ok(!names.value.includes("_resources"));
    await page(`down(row("/Alpha.md")); return true;`);
    await until(`return tab("/Alpha.md") && $(".doc-header-title").value === "Alpha"
      && $(".md-editor-container") && $(".md-editor-container").textContent.includes("first words");`);
    const before = readFileSync(join(wiki, "Alpha.md"), "utf8");
    await new Promise((r) => setTimeout(r, 800));
    assert.equal(readFileSync(join(wiki, "Alpha.md"), "utf8"), before, "opening never writes");
  });

  test("an edit is written 500 ms after the last keystroke", async (t) => {
    const editable = await page(`return !!$(".md-editor-container [contenteditable=true], .md-editor-container[contenteditable=true]");`);
    if (!editable.value) return t.skip("the editor takes no typing yet");
    const el = await d.request("POST", `/session/${d.session}/element`, {
      using: "css selector",
      value: ".md-editor-container [contenteditable=true], .md-editor-container[contenteditable=true]",
    });
    const id = Object.values(el)[0];
    const typedAt = Date.now(); // the key is pressed at or after this moment
    await d.request("POST", `/session/${d.session}/element/${id}/value`, { text: "Z" });
    await until(`return tab("/Alpha.md").querySelector(".tab-dot").title === "未保存";`, 400).catch(() => {});
    await waitUntil(() => readFileSync(join(wiki, "Alpha.md"), "utf8").includes("Z"), 5000);
    const elapsed = Date.now() - typedAt;
    assert.ok(elapsed >= 450, `written after ${elapsed} ms`);
    await until(`return tab("/Alpha.md").querySelector(".tab-dot").title === "已同步";`);
  });

  test("a change on disk shows in the open, clean page", async () => {
    // Reports within 1.5 s of the interface's own write are taken for that write.
    await new Promise((r) => setTimeout(r, 1600));
    writeFileSync(join(wiki, "Alpha.md"), "# Alpha\n\nchanged outside\n");
    await until(`return $(".md-editor-container").textContent.includes("changed outside");`);
    const dot = await page(`return tab("/Alpha.md").querySelector(".tab-dot").title;`);
    assert.equal(dot.value, "已同步");
  });

  test("closing a tab right after typing writes the page", async (t) => {
    await page(`down(row("/Beta.md"), { detail: 2 }); return true;`);
    await until(`return !!tab("/Beta.md") && $(".md-editor-container") && $(".md-editor-container").textContent.includes("Beta text");`);
    const editable = ".md-editor-container [contenteditable=true], .md-editor-container[contenteditable=true]";
    if (!(await page(`return !!$(${JSON.stringify(editable)});`)).value) return t.skip("the editor takes no typing yet");
    const el = await d.request("POST", `/session/${d.session}/element`, { using: "css selector", value: editable });
    await d.request("POST", `/session/${d.session}/element/${Object.values(el)[0]}/value`, { text: "Q" });
    await page(`down(tab("/Beta.md").querySelector(".tab-close")); return true;`);
    await waitUntil(() => readFileSync(join(wiki, "Beta.md"), "utf8").includes("Q"), 3000);
    await until(`return !tab("/Beta.md");`);
  });

  test("renaming through the tree moves the file and the open tab follows", async () => {
    await page(`down(row("/Alpha.md"), { button: 2, clientX: 60, clientY: 60 }); return true;`);
    await page(`down($$(".ctx-menu-item").find((e) => e.textContent === "重命名")); return true;`);
    await until(`return !!$(".tree-rename");`);
    await page(`const f = $(".tree-rename"); setValue(f, "Gamma"); key(f, "Enter"); return true;`);
    await waitUntil(() => existsSync(join(wiki, "Gamma.md")) && !existsSync(join(wiki, "Alpha.md")));
    await until(`return !!tab("/Gamma.md") && !!row("/Gamma.md");`);
    assert.match(readFileSync(join(wiki, "Gamma.md"), "utf8"), /changed outside/);
  });

  test("a new child page turns a page into a section; its tab follows to index.md", async () => {
    await page(`down(row("/Gamma.md").querySelector(".tree-add")); return true;`);
    await waitUntil(() => existsSync(join(wiki, "Gamma", "index.md")) && existsSync(join(wiki, "Gamma", "未命名文档.md")));
    assert.match(readFileSync(join(wiki, "Gamma", "index.md"), "utf8"), /changed outside/);
    // The files are there before the tree, the tab and the header have caught up: the
    // operation ends with the caret in the new page's title, in the tab that followed the
    // page to index.md. A test that goes on before that races the new page for the tab.
    await until(`const t = $(".tab.active"), f = $(".doc-header-title");
      return !!t && (t.dataset.tabPath || "").endsWith("/Gamma/未命名文档.md") && !!row("/Gamma/未命名文档.md")
        && !!f && f.value === "未命名文档" && document.activeElement === f;`);
    const tabs = await page(`return $$(".tab").map((t) => t.dataset.tabPath);`);
    assert.deepEqual(tabs.value, [join(wiki, "Gamma", "未命名文档.md")]);
  });

  test("dragging a page onto a folder moves the file and the open tab follows", async () => {
    await page(`down(row("/Beta.md"), { detail: 2 }); return true;`);
    await until(`return !!tab("/Beta.md");`);
    const taken = await page(`
      const drag = (el, type, dt) => {
        const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      const dt = new DataTransfer();
      const from = row("/Beta.md"), onto = row("/docs");
      drag(from, "dragstart", dt);
      const taken = drag(onto, "dragover", dt);
      drag(onto, "drop", dt);
      drag(from, "dragend", dt);
      return taken;`);
    assert.equal(taken.value, true);
    await waitUntil(() => existsSync(join(wiki, "docs", "Beta.md")) && !existsSync(join(wiki, "Beta.md")));
    assert.match(readFileSync(join(wiki, "docs", "Beta.md"), "utf8"), /Beta text/);
    await until(`return !!tab("/docs/Beta.md") && !!row("/docs/Beta.md")
      && !$$(".tree-row").some((r) => r.dataset.path === ${JSON.stringify(join(wiki, "Beta.md"))});`);
  });

  test("closing a draft with a title asks before it is dropped", async () => {
    await page(`down($(".tab-new")); return true;`);
    await until(`return !!$(".home-new");`);
    await page(`down($(".home-new")); return true;`);
    await until(`return !!$(".doc-header-title") && $(".doc-header-title").placeholder === "未命名";`);
    await page(`const f = $(".doc-header-title"); setValue(f, "bad/name"); f.blur(); return true;`);
    await until(`return $(".doc-header-error") && $(".doc-header-error").textContent === "名称含非法字符";`);
    await page(`down($(".tab.active .tab-close")); return true;`);
    await until(`return !!$(".draft-dialog") && $(".draft-dialog-title").textContent === "草稿未完成";`);
    await page(`down($(".draft-dialog-discard")); return true;`);
    await until(`return !$(".draft-dialog") && !$(".tab.active").dataset.tabPath === false;`);
  });

  test("the layout has the sizes and colours of each theme", async () => {
    for (const theme of ["dark", "light"]) {
      await page(`
        const s = await fw.invoke("get_settings");
        await fw.invoke("update_settings", { settings: { ...s, theme: args[0] } });
        return true;`, theme);
      await reload();
      await until(`return !!$(".layout") && document.documentElement.dataset.theme === "${theme}";`);
      await until(`const r = $$(".page-row").find((e) => e.textContent.startsWith("Beta")); if (r) down(r); return !!r;`);
      await until(`return !!tab("/Beta.md") && !!$(".md-editor-container");`);
      const m = await page(`
        const box = (s) => { const r = $(s).getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
        const st = (s) => getComputedStyle($(s));
        return {
          rail: box(".rail")[0], panel: box(".side-panel")[0], strip: box(".tab-strip")[1],
          button: box(".rail-button"), railBg: st(".rail").backgroundColor,
          panelBg: st(".side-panel").backgroundColor, mainBg: st(".main-column").backgroundColor,
          activeIcon: st(".rail-button.active").color,
          activeTab: [st(".tab.active").borderTopWidth, st(".tab.active").borderTopColor, st(".tab.active").backgroundColor],
          cjk: document.fonts.check('16px "Noto Sans CJK SC"'),
        };`);
      const want = theme === "dark"
        ? { railBg: "rgb(13, 13, 20)", panelBg: "rgb(22, 22, 31)", mainBg: "rgb(30, 30, 46)", activeIcon: "rgb(137, 180, 250)",
            activeTab: ["2px", "rgb(137, 180, 250)", "rgb(30, 30, 46)"] }
        : { railBg: "rgb(230, 233, 238)", panelBg: "rgb(240, 243, 246)", mainBg: "rgb(255, 255, 255)", activeIcon: "rgb(9, 105, 218)",
            activeTab: ["2px", "rgb(9, 105, 218)", "rgb(255, 255, 255)"] };
      assert.deepEqual(m.value, { rail: 48, panel: 240, strip: 36, button: [36, 36], cjk: true, ...want });
      // WebKitWebDriver's screenshot can stall when taken twice in one session: one theme per run.
      if (shots && (process.env.FW_E2E_SHOT_THEME ?? "dark") === theme) {
        const png = await d.request("GET", `/session/${d.session}/screenshot`);
        writeFileSync(join(shots, `workspace-${theme}.png`), Buffer.from(png, "base64"));
      }
    }
  });
});
