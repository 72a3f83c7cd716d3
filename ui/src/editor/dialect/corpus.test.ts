// Real Markdown pages written by others: every README and .md file under
// node_modules (after `npm ci`) and the Chinese pages among the shared
// fixtures. Reading a page, writing it and reading it again must give the
// same document, and writing must keep every visible character of the page.

import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { blockListsEquivalent } from "../model/equivalence";
import { decodeEntities } from "./entities";
import { fromEditorMarkdown, toEditorMarkdown } from "./passes";
import { splitLines } from "./lines";
import { parseBlocks } from "./parseBlocks";
import { serializeBlocks } from "./serialize";

const UI = fileURLToPath(new URL("../../../", import.meta.url));
const FIXTURES = join(UI, "../../shared/fixtures/md-zh");
const MAX_PAGES = 400;
const MIN_PAGES = 50;
const MAX_BYTES = 300_000;
// About two seconds alone; generous room for a loaded machine.
const TIMEOUT_MS = 60_000;

function markdownFiles(dir: string, out: string[] = []): string[] {
  let names: string[];
  try {
    names = readdirSync(dir).sort();
  } catch {
    return out;
  }
  for (const name of names) {
    const path = join(dir, name);
    const st = statSync(path, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) markdownFiles(path, out);
    else if (/\.md$/i.test(name) && st.size <= MAX_BYTES) out.push(path);
  }
  return out;
}

const pages = [...markdownFiles(join(UI, "node_modules")), ...markdownFiles(FIXTURES)].slice(0, MAX_PAGES);

// Punctuation the dialect uses as markup: delimiters, brackets of links and
// images, block markers, table pipes, fences and escapes. Writing may change
// how many of them a page holds (a long divider becomes "---", marks around a
// link are not kept, empty code spans go); every other character must stay.
const MARKUP = new Set([..."*_~`[]()!#>|-+:\\"]);

/** Counts of a page's visible characters: references decoded, list numbers and boxes left out. */
function visibleCharacters(text: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (let line of splitLines(decodeEntities(text))) {
    if (/^\s*<!--\s*colwidths=/.test(line)) continue;
    line = line.replace(/^(?:>\s?)*\s*(?:[-*+]|\d+\.)\s+(?:\[[ xX]\]\s+)?/, "");
    for (const c of line) if (c.trim() !== "" && !MARKUP.has(c)) counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  return counts;
}

function lost(before: Map<string, number>, after: Map<string, number>): string[] {
  return [...before].filter(([c, n]) => (after.get(c) ?? 0) < n).map(([c]) => c);
}

describe("a corpus of real pages", () => {
  const enough = pages.length >= MIN_PAGES;
  it.skipIf(!enough)(`reads back the same after writing (${pages.length} pages)`, () => {
    const unstable: string[] = [];
    const losing: string[] = [];
    for (const path of pages) {
      const original = readFileSync(path, "utf8");
      const doc = parseBlocks(original);
      const written = serializeBlocks(doc);
      if (!blockListsEquivalent(parseBlocks(written), doc)) unstable.push(path);
      const missing = lost(visibleCharacters(original), visibleCharacters(written));
      if (missing.length > 0) losing.push(`${path}: ${missing.join(" ")}`);
    }
    expect(unstable).toEqual([]);
    expect(losing).toEqual([]);
  }, TIMEOUT_MS);

  it.skipIf(!enough)("survives the load and save passes", () => {
    const unstable: string[] = [];
    for (const path of pages) {
      const original = readFileSync(path, "utf8");
      const load = (t: string) => parseBlocks(toEditorMarkdown(t, "/wiki/notes", "/wiki"));
      const doc = load(original);
      const saved = fromEditorMarkdown(serializeBlocks(doc));
      if (!blockListsEquivalent(load(saved), doc)) unstable.push(path);
    }
    expect(unstable).toEqual([]);
  }, TIMEOUT_MS);

  it.runIf(!enough)("needs a corpus: run `npm ci` in ui/ first", () => {
    console.warn(`corpus test skipped: only ${pages.length} Markdown files found`);
  });
});
