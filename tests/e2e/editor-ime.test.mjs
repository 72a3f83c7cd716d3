// Input-method composition in a real browser engine. WebDriver cannot make composition
// events, so the editor alone (the bundle's editor, no back end) runs in Debian's Chromium,
// whose DevTools protocol composes text the way an input method does.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { requireUi } from "./editorKit.mjs";

const CHROMIUM = "/usr/bin/chromium";
const uiDir = new URL("../../ui/", import.meta.url).pathname;

async function bundleHarness() {
  const dir = mkdtempSync(join(process.env.FW_E2E_TMP ?? tmpdir(), "ime-"));
  await requireUi("esbuild").build({
    entryPoints: [new URL("./editor-harness.tsx", import.meta.url).pathname],
    nodePaths: [join(uiDir, "node_modules")],
    jsx: "automatic",
    bundle: true,
    format: "esm",
    outdir: dir,
    entryNames: "harness",
    logLevel: "error",
    define: { "process.env.NODE_ENV": '"production"' },
  });
  writeFileSync(
    join(dir, "index.html"),
    '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="harness.css"></head>' +
      '<body style="margin:0;height:100vh"><div id="root" style="height:100vh;display:flex"></div>' +
      '<script type="module" src="harness.js"></script></body></html>',
  );
  return dir;
}

function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((req, res) => {
    const path = join(dir, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
    if (!path.startsWith(dir) || !existsSync(path)) return res.writeHead(404).end();
    res.writeHead(200, { "content-type": types[path.slice(path.lastIndexOf("."))] ?? "application/octet-stream" });
    res.end(readFileSync(path));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

describe("composition in Chromium", { skip: !existsSync(CHROMIUM) && "Debian's chromium is not installed" }, () => {
  let browser;
  let server;
  let base;

  before(async () => {
    const dir = await bundleHarness();
    server = await serve(dir);
    base = `http://127.0.0.1:${server.address().port}/`;
    const { chromium } = requireUi("playwright-core");
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  async function open(text) {
    const page = await browser.newPage();
    await page.goto(base + "?text=" + encodeURIComponent(text));
    await page.waitForSelector(".md-editor [data-block-index]");
    const cdp = await page.context().newCDPSession(page);
    return { page, cdp };
  }

  /** Puts the caret into the first text of a block at an offset, with a real click and arrow keys. */
  async function caret(page, blockIndex, offset) {
    await page.click(`.md-editor [data-block-index="${blockIndex}"]`, { position: { x: 2, y: 8 } });
    await page.keyboard.press("Home");
    for (let k = 0; k < offset; k++) await page.keyboard.press("ArrowRight");
    await page.waitForTimeout(50);
  }

  async function compose(cdp, steps, commit) {
    for (const s of steps) await cdp.send("Input.imeSetComposition", { text: s, selectionStart: s.length, selectionEnd: s.length });
    await cdp.send("Input.insertText", { text: commit });
  }

  const changes = (page) => page.evaluate(() => window.__changes);
  const shown = (page) => page.evaluate(() => document.querySelector(".md-editor").textContent.replace(/\u200b/g, ""));

  test("nothing is committed mid-composition; the composed text lands once", async () => {
    const { page, cdp } = await open("ab");
    await caret(page, 0, 1);
    for (const s of ["z", "zh", "zhong", "中"]) await cdp.send("Input.imeSetComposition", { text: s, selectionStart: s.length, selectionEnd: s.length });
    assert.deepEqual(await changes(page), [], "no change while composing");
    await cdp.send("Input.insertText", { text: "中文" });
    await page.waitForTimeout(100);
    assert.deepEqual(await changes(page), ["a中文b"]);
    assert.equal(await shown(page), "a中文b");
    await page.keyboard.type("!");
    await page.waitForTimeout(50);
    assert.equal((await changes(page)).at(-1), "a中文!b");
    await page.close();
  });

  test("composing into an empty paragraph and after formatting keeps every character", async () => {
    const { page, cdp } = await open("**粗体**\n\n");
    await caret(page, 0, 2);
    await compose(cdp, ["ce", "测"], "测试");
    await page.waitForTimeout(50);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await compose(cdp, ["shu", "书"], "书");
    await page.waitForTimeout(100);
    // Text put after a bold word is plain, as typed text is.
    assert.equal((await changes(page)).at(-1), "**粗体**测试\n\n书");
    assert.equal(await shown(page), "粗体测试书");
    await page.close();
  });

  test("a composition over a selection replaces it once; undo takes it with the step before", async () => {
    const { page, cdp } = await open("hello world");
    await caret(page, 0, 6);
    await page.keyboard.type("X");
    await page.keyboard.down("Shift");
    for (let k = 0; k < 5; k++) await page.keyboard.press("ArrowRight");
    await page.keyboard.up("Shift");
    await page.waitForTimeout(50);
    await compose(cdp, ["shi", "世"], "世界");
    await page.waitForTimeout(100);
    assert.equal((await changes(page)).at(-1), "hello X世界");
    await page.keyboard.press("Control+z");
    await page.waitForTimeout(50);
    assert.equal(await shown(page), "hello world");
    await page.close();
  });
});
