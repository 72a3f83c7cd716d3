import { describe, expect, it } from "vitest";
import { b, i, item, link, ol, run, t, ul, wiki } from "../testing/builders";
import {
  concatInline,
  deleteInlineRange,
  inlineLength,
  insertInline,
  normalizeInline,
  plainText,
  rangeHasMark,
  setMarkInRange,
  splitInline,
  unitAfter,
  unitBefore,
} from "./inline";
import { inlineAtPath, lastItemPath, listItemAt, splitItemPath, updateInlineAtPath } from "./list";
import { comparePositions, isCollapsed, orderedRange, position } from "./position";
import { tableCellAt, updateTableCell } from "./table";
import { canonicalRun } from "./equivalence";
import type { InlineRun } from "./types";
import { table } from "../testing/builders";

describe("inline runs", () => {
  it("normalising merges equal mark sets and keeps the first node's order", () => {
    expect(normalizeInline([b("a"), b("b"), t("c")])).toEqual([b("ab"), t("c")]);
    expect(normalizeInline([t("a", "bold", "italic"), t("b", "italic", "bold")])).toEqual([t("ab", "bold", "italic")]);
    expect(normalizeInline([])).toEqual([t("")]);
  });

  it("normalising hands back the same run when nothing merges", () => {
    const r = run("a", b("b"));
    expect(normalizeInline(r)).toBe(r);
  });

  it("splits at 0 and at the end into an empty part", () => {
    expect(splitInline(run("ab"), 0)).toEqual([[], [t("ab")]]);
    expect(splitInline(run("ab"), 2)).toEqual([[t("ab")], []]);
    expect(splitInline(run("ab", b("cd")), 3)).toEqual([[t("ab"), b("c")], [b("d")]]);
  });

  it.each([
    [run("abcd"), 1, 3, run("ad")],
    [run("abcd"), 0, 4, run("")],
    [run("a", link("u", "long text"), "b"), 1, 2, run("ab")],
    [run("a", link("u", "x"), "b"), 0, 1, run(link("u", "x"), "b")],
  ])("deleting [%#] removes exactly the range", (r, from, to, expected) => {
    expect(deleteInlineRange(r, from, to)).toEqual(expected);
  });

  it("inserting after a marked node follows it and joins the unmarked node", () => {
    expect(insertInline(run(b("ab"), "cd"), 2, "x")).toEqual(run(b("ab"), "xcd"));
  });

  it("inserting at the start of a run beginning with a link puts one text node before it", () => {
    expect(insertInline(run(link("u", "l")), 0, "x")).toEqual(run("x", link("u", "l")));
  });

  it("inserting inside a marked node without its marks splits it", () => {
    expect(insertInline(run(b("abcd")), 2, "x")).toEqual(run(b("ab"), "x", b("cd")));
  });

  it("counts a link and a wikilink as one unit each, whatever they show", () => {
    const r = run("ab", link("u", "long text"), wiki("T", "alias"), "c");
    expect(inlineLength(r)).toBe(5);
    expect(plainText(r)).toBe("ablong textaliasc");
    expect(unitBefore(r, 3)).toEqual([2, 3]);
    expect(unitAfter(r, 3)).toEqual([3, 4]);
  });

  it("never splits a surrogate pair", () => {
    const r = run("a\u{1F600}b");
    expect(unitBefore(r, 3)).toEqual([1, 3]);
    expect(unitAfter(r, 1)).toEqual([1, 3]);
  });

  it("marks ranges and asks about them, ignoring links", () => {
    const r = run(b("ab"), "cd");
    expect(rangeHasMark(r, 0, 2, "bold")).toBe(true);
    expect(rangeHasMark(r, 1, 3, "bold")).toBe(false);
    expect(setMarkInRange(r, 1, 3, "bold", true)).toEqual(run(b("abc"), "d"));
    expect(setMarkInRange(r, 0, 2, "bold", false)).toEqual(run("abcd"));
    expect(rangeHasMark(run(link("u", "x")), 0, 1, "bold")).toBe(true);
  });

  it("concatenates with normalisation", () => {
    expect(concatInline(run("a"), run("b", i("c")))).toEqual(run("ab", i("c")));
  });
});

describe("positions", () => {
  it("orders by block, then path element by element, then offset", () => {
    expect(comparePositions(position(2, 0, [1]), position(2, 9, [0]))).toBeGreaterThan(0);
    expect(comparePositions(position(2, 0, [-1, 3]), position(2, 0, [0, 0]))).toBeLessThan(0);
    expect(comparePositions(position(1, 5), position(2, 0))).toBeLessThan(0);
    expect(comparePositions(position(0, 1, [0]), position(0, 1, [0, 0]))).toBe(0);
  });

  it("puts the anchor first when the two are equal", () => {
    const a = position(0, 1);
    const f = position(0, 1);
    expect(orderedRange({ anchor: a, focus: f })[0]).toBe(a);
    expect(isCollapsed({ anchor: a, focus: f })).toBe(true);
    expect(isCollapsed({ anchor: a, focus: position(0, 1, [0]) })).toBe(false);
  });
});

describe("list paths", () => {
  const list = ul(item({ text: "a", sublist: ol("x", item({ text: "y" }), item({ text: "z", descriptions: ["d"] })) }), "b");

  it("name items down the sublists and descriptions after the marker", () => {
    expect(listItemAt(list, [0, 5])).toBeNull();
    expect(listItemAt(list, [1, 0])).toBeNull();
    expect(inlineAtPath(list, [0, 2, -2, 0])).toEqual(run("d"));
    expect(inlineAtPath(list, [0, 2, -2, 1])).toBeNull();
    expect(splitItemPath([0, 2, -2, 1])).toEqual({ itemPath: [0, 2], descriptionIndex: 1 });
    expect(splitItemPath([0, -2])).toEqual({ itemPath: [0], descriptionIndex: null });
  });

  it("find the visually last item", () => {
    expect(lastItemPath(list)).toEqual([1]);
    expect(lastItemPath(ul(item({ text: "a", sublist: ul("b", "c") })))).toEqual([0, 1]);
  });

  it("update one run and share everything else", () => {
    const next = updateInlineAtPath(list, [0, 1], () => run("Y"));
    expect(inlineAtPath(next, [0, 1])).toEqual(run("Y"));
    expect(next.items[1]).toBe(list.items[1]);
    expect(next.items[0]!.sublist!.items[0]).toBe(list.items[0]!.sublist!.items[0]);
  });
});

describe("table cells", () => {
  it("are addressed by row and column, the header row being -1", () => {
    const tb = table(["h"], [["c"]]);
    expect(tableCellAt(tb, [-1, 0])).toEqual(run("h"));
    expect(tableCellAt(tb, [1, 0])).toBeNull();
    expect(updateTableCell(tb, [0, 0], () => run("x"))!.rows[0]).toEqual([run("x")]);
    expect(updateTableCell(tb, [0, 3], () => run("x"))).toBeNull();
  });
});

describe("canonical runs", () => {
  it("gives a canonical run back as it is, and any other run in its canonical form", () => {
    const kept: [string, InlineRun][] = [
      ["plain text", run("hello")],
      ["marked neighbours", run("a ", b("bold"), i("it"), t("x", "bold", "italic"))],
      ["an empty code span", run("a", t("", "code"), "b")],
      ["a link of one unmarked child", run("see ", link("https://x.org", "here"))],
      ["a wikilink with and without alias", run(wiki("Page"), " ", wiki("Page", "there"))],
    ];
    for (const [name, r] of kept) expect(canonicalRun(r), name).toBe(r);

    const rewritten: [string, InlineRun, InlineRun][] = [
      ["an empty text dropped", run("a", t(""), b("b")), run("a", b("b"))],
      ["equal marks merged", run(t("a", "bold", "italic"), t("b", "italic", "bold")), run(t("ab", "bold", "italic"))],
      ["link children joined", [{ type: "link", url: "u", children: [t("a"), t("b", "bold")] }], run(link("u", "ab"))],
      ["an empty alias dropped", run(wiki("P", "")), run(wiki("P"))],
      ["nothing becomes one empty text", [], run()],
    ];
    for (const [name, r, want] of rewritten) {
      const got = canonicalRun(r);
      expect(got, name).not.toBe(r);
      expect(got, name).toEqual(want);
    }
  });
});
