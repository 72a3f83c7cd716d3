import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { fromEditorMarkdown, parseBlocks, serializeBlocks, toEditorMarkdown } from "../dialect";
import { pageText } from "./pageText";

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
