// Every page of a real Chinese Markdown collection through the editor of the real program:
// opened without an edit, nothing is written (on disk for the first pages, by the tab's state
// for all); with one character typed and deleted, the page written keeps every word and reads
// back as the same document.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { EditorSession, KEY, loadEditorModel, sleep } from "./editorKit.mjs";

const wiki = join(process.env.FW_E2E_TMP, "roundtrip-wiki");
const local = new URL("../../../shared/fixtures/md-zh/", import.meta.url).pathname;
const fixtures = existsSync(local) ? local : "/work/shared/fixtures/md-zh/";

/**
 * Runs of letters and digits (CJK included): what a reader calls the words of a page. The
 * numbers of ordered list items are markup (the editor numbers lists from 1), and a numeric
 * character reference is the character it names.
 */
function wordCounts(text) {
  const counts = new Map();
  const plain = text
    .replace(/&#x([0-9a-f]+);/gi, (m, h) => String.fromCodePoint(parseInt(h, 16)))
    .replace(/&#([0-9]+);/g, (m, d) => String.fromCodePoint(Number(d)))
    .replace(/^([ \t>]*)\d+[.)](?=[ \t])/gm, "$1");
  for (const w of plain.match(/[\p{L}\p{N}]+/gu) ?? []) counts.set(w, (counts.get(w) ?? 0) + 1);
  return counts;
}

describe("the md-zh pages through the editor", () => {
  let s;
  let model;
  let pages;
  const original = new Map();

  before(async () => {
    mkdirSync(wiki, { recursive: true });
    pages = readdirSync(fixtures).filter((n) => n.endsWith(".md") && n !== "SOURCES.md").sort();
    for (const name of pages) {
      copyFileSync(join(fixtures, name), join(wiki, name));
      original.set(name, { text: readFileSync(join(wiki, name), "utf8"), mtime: statSync(join(wiki, name)).mtimeMs });
    }
    model = await loadEditorModel();
    s = await EditorSession.open(wiki);
  });
  after(async () => s && (await s.close()));

  test("opening pages writes nothing", async () => {
    const some = pages.slice(0, 20);
    for (const name of some) await s.openPage("/" + name);
    await sleep(1200);
    const changed = some.filter((n) => statSync(join(wiki, n)).mtimeMs !== original.get(n).mtime);
    assert.deepEqual(changed, []);
  });

  test("a character typed and deleted keeps every word and the document", async () => {
    const skipped = [];
    const dirtyOnOpen = [];
    for (const name of pages) {
      await s.openPage("/" + name);
      // An opened page that the editor reported as changed would be written when left.
      if (await s.page(`return $(".tab.active .tab-dot")?.title === "未保存";`)) dirtyOnOpen.push(name);
      const spot = await s.page(`
        const el = $$(".md-editor > .md-run > [data-block-index]").find((b) => /^(P|H[1-6])$/.test(b.tagName) && b.textContent.replace(/\\u200b/g, "").trim() !== "");
        return el ? Number(el.dataset.blockIndex) : null;`);
      if (spot === null) {
        skipped.push(name);
        continue;
      }
      await s.clickEndOf(spot);
      await s.keys("x", KEY.Backspace);
    }
    // Leaving a page secures its pending write; the last one waits for its autosave.
    await sleep(1500);
    const lost = [];
    const differ = [];
    for (const name of pages) {
      const before = original.get(name).text;
      const after = readFileSync(join(wiki, name), "utf8");
      const want = wordCounts(before);
      const got = wordCounts(after);
      for (const [w, n] of want) if ((got.get(w) ?? 0) < n) lost.push(`${name}: ${w}`);
      // The document the editor holds: lists that follow each other are one list there.
      const read = (t) => model.mergeAdjacentLists({ blocks: model.parseBlocks(model.toEditorMarkdown(t, wiki, wiki)) }, null).doc.blocks;
      if (!model.blockListsEquivalent(read(after), read(before))) differ.push(name);
    }
    assert.deepEqual(dirtyOnOpen, []);
    assert.deepEqual(lost, []);
    assert.deepEqual(differ, []);
    assert.ok(skipped.length < pages.length / 4, `pages without a text block: ${skipped.length}`);
  });
});
