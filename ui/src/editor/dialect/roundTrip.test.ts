import { describe, expect, it } from "vitest";
import { blockListsEquivalent } from "../model/equivalence";
import { DocGen, Rng, characterCounts, documentStrings, lostCharacters } from "../testing/random";
import { parseBlocks } from "./parseBlocks";
import { serializeBlocks } from "./serialize";

// Thousands of random documents: well under a few seconds alone, generous room on a loaded machine.
const BUDGET_MS = 60_000;

describe("writing a document and reading it back", () => {
  it("gives back every document the dialect can express", () => {
    const gen = new DocGen(new Rng(20240601), "canonical");
    for (let k = 0; k < 1500; k++) {
      const blocks = gen.blocks();
      const text = serializeBlocks(blocks);
      const back = parseBlocks(text);
      if (!blockListsEquivalent(back, blocks)) {
        expect({ text, back }).toEqual({ text, back: blocks });
      }
    }
  }, BUDGET_MS);

  it("keeps every character of any document", () => {
    const gen = new DocGen(new Rng(7), "wild");
    for (let k = 0; k < 1500; k++) {
      const blocks = gen.blocks();
      const text = serializeBlocks(blocks);
      const back = parseBlocks(text);
      const lost = lostCharacters(characterCounts(documentStrings(blocks)), characterCounts(documentStrings(back)));
      if (lost.length > 0) expect({ text, lost, blocks }).toEqual({ text, lost: [], blocks });
      // What was read once is written in a form that reads back the same.
      expect(blockListsEquivalent(parseBlocks(serializeBlocks(back)), back)).toBe(true);
    }
  }, BUDGET_MS);
});
