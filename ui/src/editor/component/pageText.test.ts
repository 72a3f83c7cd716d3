import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { fromEditorMarkdown, parseBlocks, serializeBlocks, toEditorMarkdown } from "../dialect";
import { p } from "../testing/builders";
import { incrementalPageText, pageHead, pageText } from "./pageText";

const FIXTURES = "/work/shared/fixtures/md-zh/";
const local = new URL("../../../../../shared/fixtures/md-zh/", import.meta.url).pathname;

describe("page text block by block", () => {
  it("is the text the whole page's save pass gives, on real pages and on code that looks like links", () => {
    const dir = [local, FIXTURES].find((d) => {
      try {
        return readdirSync(d).length > 0;
      } catch {
        return false;
      }
    });
    const texts = [
      "```\n[x](wikilink://y)\n```\n\n[[a|b]] `[[c]]`\n\n> ```\n> [[q]]\n> ```\n\n![[_resources/a (1).png]]",
      ...(dir ? readdirSync(dir).filter((n) => n.endsWith(".md")).map((n) => readFileSync(dir + n, "utf8")) : []),
    ];
    for (const text of texts) {
      const blocks = parseBlocks(toEditorMarkdown(text, "/w", "/w"));
      expect(pageText(blocks)).toBe(fromEditorMarkdown(serializeBlocks(blocks)));
    }
    // Ninety-odd real pages: well under a second alone, generous room on a loaded machine.
  }, 60_000);
});

describe("page text kept across edits", () => {
  it("is the whole page's text after every kind of change to the block list", () => {
    const [a, b, c, d] = [p("alpha"), p("**bold** [[Page]]"), p("gamma"), p("")];
    const steps: (typeof a)[][] = [
      [a, b, c],
      [a, b, c],
      [a, p("beta edited"), c],
      [p("new first"), a, c],
      [p("new first"), a, c, d],
      [a, c, d],
      [d],
      [a, b, c, d, a],
      [b, a],
      [p("one"), p("two"), p("three")],
    ];
    const text = incrementalPageText();
    for (const blocks of steps) expect(text(blocks)).toBe(pageText(blocks));
  });
});

describe("the head of a long page", () => {
  const long = Array.from({ length: 5000 }, (_, i) => `line ${i} ` + "x".repeat(40)).join("\n");
  it.each([
    ["a short page is read at once", "a\nb\n", null],
    ["a long page of one line is read at once", "y".repeat(100_000), null],
    ["a long page gives its first 300 lines", long, long.split("\n").slice(0, 300).join("\n") + "\n"],
  ])("%s", (_, text, head) => {
    expect(pageHead(text)).toBe(head);
  });

  it("stops at about 32 KB when the lines are long", () => {
    const wide = Array.from({ length: 400 }, () => "w".repeat(1000)).join("\n");
    expect(pageHead(wide)!.split("\n").length - 1).toBe(33);
  });
});
