// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { counterText, matchRanges, occurrences, replaceAll, replaceOne } from "./findText";

describe("finding", () => {
  it.each([
    ["abab", "ab", [0, 2]],
    ["aaa", "aa", [0]],
    ["abab", "Ab", []],
    ["abab", "", []],
  ])("finds %j in %j", (text, query, found) => {
    expect(occurrences(text, query)).toEqual(found);
  });

  it.each([
    ["", 0, 0, ""],
    ["q", 0, 0, "0/0"],
    ["q", 5, 1, "2/5"],
    ["q", 2, 7, "2/2"],
  ])("counts %j with %i matches at %i as %j", (q, count, index, shown) => {
    expect(counterText(q, count, index)).toBe(shown);
  });

  it("finds a match across formatting and blocks in the shown text", () => {
    document.body.innerHTML = `<div id="r"><p>end of <b>one</b></p><p>two starts</p></div>`;
    const ranges = matchRanges(document.getElementById("r")!, "onetwo");
    expect(ranges).toHaveLength(1);
    expect(ranges[0]!.toString()).toBe("onetwo");
  });
});

describe("replacing", () => {
  it("replaces the current occurrence, the last one when the index is past the end", () => {
    expect(replaceOne("a-a-a", "a", "b", 2)).toEqual({ text: "a-a-b", count: 3 });
    expect(replaceOne("a-a", "a", "b", 9)).toEqual({ text: "a-b", count: 2 });
    expect(replaceOne("xyz", "a", "b", 0)).toBeNull();
  });

  it("replaces every occurrence, also with nothing", () => {
    expect(replaceAll("a-a-a", "a", "")).toBe("--");
    expect(replaceAll("xyz", "a", "b")).toBeNull();
  });
});
