// A long page in the real program: only the runs of blocks near the view are drawn, the others
// stand in at their height. Saving, typing far down, finding, copying and select-all must still
// see the whole page.
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { EditorSession, KEY, makeWiki, sleep, waitUntil } from "./editorKit.mjs";

const wiki = join(process.env.FW_E2E_TMP, "long-wiki");
const BLOCKS = 3001;
const para = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do *eiusmod* tempor, 中文段落 [[链接]].";
const lines = [];
for (let i = 0; i < BLOCKS - 1; i++) lines.push(i % 10 === 0 ? `### Heading ${i}` : `Line ${i}: ${para}`);
lines.push("last words: needle");
// Written as the editor writes pages, so a save of an edit changes only the edit.
const original = lines.join("\n\n");

const file = () => readFileSync(join(wiki, "Long.md"), "utf8");
const mtime = () => statSync(join(wiki, "Long.md")).mtimeMs;

async function written(since, check) {
  try {
    await waitUntil(() => mtime() > since && check(file()), 6000);
  } catch {
    throw new Error(`Long.md not written as expected (${file().length} chars, ends ${JSON.stringify(file().slice(-40))})`);
  }
  return file();
}

const scrollTo = (s, where) =>
  s.page(`const c = $(".md-editor-container"); c.scrollTop = ${where === "end" ? "c.scrollHeight" : "0"}; return true;`);

describe("a long page drawn in runs", () => {
  let s;

  before(async () => {
    makeWiki(wiki, { "Long.md": original });
    s = await EditorSession.open(wiki);
    await s.openPage("/Long.md");
    // The whole page is read into the editor (its head shows first).
    await s.until(`return !!editor().querySelector(".md-run-placeholder");`);
  });
  after(async () => s && (await s.close()));

  test("only runs near the view are drawn, and scrolling draws the end", async () => {
    const drawn = await s.page(`return editor().querySelectorAll("[data-block-index]").length;`);
    assert.ok(drawn > 0 && drawn < BLOCKS / 4, `${drawn} blocks drawn`);
    await scrollTo(s, "end");
    await s.until(`return !!editor().querySelector('[data-block-index="${BLOCKS - 1}"]');`, 5000);
    assert.equal(await s.page(`return !!editor().querySelector('[data-block-index="1501"]');`), false);
  });

  test("the outline jumps to a heading whose run is not drawn", async () => {
    await scrollTo(s, "top");
    const last = `Heading ${BLOCKS - 11}`;
    await s.until(`
      const item = $$(".md-outline-item").find((el) => el.textContent.trim() === ${JSON.stringify(last)});
      if (item) return true;
      const list = $(".md-outline-list");
      list.scrollTop = list.scrollHeight;
      return false;`, 5000);
    assert.equal(await s.page(`return !!editor().querySelector('[data-block-index="${BLOCKS - 11}"]');`), false);
    await s.page(`down($$(".md-outline-item").find((el) => el.textContent.trim() === ${JSON.stringify(last)})); return true;`);
    await s.until(`
      const el = editor().querySelector('[data-block-index="${BLOCKS - 11}"]');
      if (!el) return false;
      const c = $(".md-editor-container").getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return el.textContent === ${JSON.stringify(last)} && r.top >= c.top && r.bottom <= c.bottom;`, 5000);
  });

  test("an edit at the top saves every run, drawn or not, as it was", async () => {
    await scrollTo(s, "top");
    await s.until(`return !!editor().querySelector('[data-block-index="1"]');`, 5000);
    const t0 = mtime();
    await s.clickEndOf(1);
    await s.keys("x");
    const text = await written(t0, (t) => t !== original);
    assert.equal(text, original.replace("[[链接]].\n\nLine 2", "[[链接]].x\n\nLine 2"));
  });

  test("typing after scrolling to the end lands at the end", async () => {
    await scrollTo(s, "end");
    await s.until(`return !!editor().querySelector('[data-block-index="${BLOCKS - 1}"]');`, 5000);
    await sleep(100);
    const t0 = mtime();
    await s.clickEndOf(BLOCKS - 1);
    await s.keys("zz");
    const text = await written(t0, (t) => t.endsWith("needlezz"));
    assert.equal(text.length, original.length + 3);
  });

  test("find counts matches in runs not drawn and shows the one asked for", async () => {
    await scrollTo(s, "top");
    await s.until(`return !!editor().querySelector('[data-block-index="1"]');`, 5000);
    await s.clickEndOf(1);
    await s.keys([KEY.Control, "f"]);
    await s.until(`return document.activeElement === $(".find-bar-input");`, 3000);
    await s.keys("Heading");
    await s.until(`return $(".find-bar-count").textContent === "1/300";`, 3000);
    await s.page(`
      const f = $(".find-bar-input");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(f, "needle");
      f.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`);
    await s.until(`return $(".find-bar-count").textContent === "1/1";`, 3000);
    // The match's block is drawn, in view, and marked as the current match.
    await s.until(`
      const el = editor().querySelector('[data-block-index="${BLOCKS - 1}"]');
      if (!el) return false;
      const c = $(".md-editor-container").getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const current = CSS.highlights && CSS.highlights.get("fw-find-current");
      return r.top >= c.top && r.bottom <= c.bottom && !!current && [...current][0].toString() === "needle";`, 5000);
    await s.keys("\uE00C");
  });

  test("copying a selection across runs not drawn copies all of it", async () => {
    await scrollTo(s, "top");
    await s.until(`return !!editor().querySelector('[data-block-index="1"]');`, 5000);
    await s.clickEndOf(1);
    await s.keys([KEY.Control, "a"]);
    await sleep(100);
    const copied = await s.page(`
      const data = new DataTransfer();
      editor().dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
      return data.getData("text/plain");`);
    assert.ok(copied.startsWith("Heading 0"), copied.slice(0, 40));
    assert.ok(copied.endsWith("needlezz"), copied.slice(-40));
    assert.ok(copied.includes("Line 1501: Lorem"));
  });

  test("Ctrl+End from the top moves the caret to the page's last block", async () => {
    await scrollTo(s, "top");
    await s.until(`return !!editor().querySelector('[data-block-index="1"]');`, 5000);
    await s.clickEndOf(1);
    const t0 = mtime();
    await s.keys([KEY.Control, KEY.End], "!");
    const text = await written(t0, (t) => t.endsWith("!"));
    assert.ok(text.endsWith("needlezz!"), text.slice(-40));
    assert.equal(text.length, original.length + 4);
  });

  test("select-all and delete empties the whole page", async () => {
    await scrollTo(s, "top");
    await s.until(`return !!editor().querySelector('[data-block-index="1"]');`, 5000);
    await s.clickEndOf(1);
    await s.keys([KEY.Control, "a"]);
    await sleep(100);
    const t0 = mtime();
    await s.keys(KEY.Backspace);
    const text = await written(t0, (t) => t.length < 100);
    // The first block keeps its kind: an empty heading.
    assert.equal(text.trim(), "###");
    assert.equal(await s.page(`return editor().querySelectorAll("[data-block-index]").length;`), 1);
  });
});
