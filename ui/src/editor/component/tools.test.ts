import { describe, expect, it } from "vitest";
import { doc, link, p, table, ul, item, quote, run, h, b } from "../testing/builders";
import { collapsedAt } from "../model/position";
import { editLinkInDoc } from "../transform";
import { applySlash, closedSlash, matchingItems, slashKey } from "./slash";
import { popoverPosition } from "./LinkPopover";
import { outlineHeadings, outlineTracker } from "./OutlinePanel";
import { tableMenuItems } from "../view/TableBlock";

describe("slash menu", () => {
  it.each([
    ["t", ["blockquote", "list-unordered", "list-ordered", "todo", "table"]],
    ["ta", ["table"]],
    ["表", ["list-unordered", "list-ordered", "table"]],
    ["格", ["table"]],
    ["x", []],
    ["H", ["heading-1", "heading-2", "heading-3"]],
  ])("matches %j", (query, types) => {
    expect(matchingItems(query).map((i) => i.type)).toEqual(types);
  });

  it("wraps the highlight both ways and closes on a character without matches", () => {
    const open = { ...closedSlash, visible: true };
    expect(slashKey(open, "ArrowUp", false)).toEqual({ kind: "move", selectedIndex: 9 });
    expect(slashKey({ ...open, selectedIndex: 9 }, "ArrowDown", false)).toEqual({ kind: "move", selectedIndex: 0 });
    expect(slashKey(open, "x", false)).toEqual({ kind: "close", prevent: false });
    expect(slashKey({ ...open, query: "表" }, "Enter", false)).toEqual({ kind: "apply", type: "list-unordered" });
    expect(slashKey({ ...open, query: "" }, "Backspace", false)).toEqual({ kind: "close", prevent: false });
    expect(slashKey({ ...open, query: "ta" }, "Backspace", false)).toEqual({ kind: "query", query: "t" });
  });

  it("removes the / and the query and puts a divider and an empty paragraph in the last block", () => {
    const r = applySlash(doc(p("a"), p("x/di")), collapsedAt(1, 4), "di", "divider")!;
    expect(r.doc).toEqual(doc(p("a"), { type: "divider" }, p("")));
    expect(r.selection).toEqual(collapsedAt(2, 0));
  });

  it("replaces a whole list holding the caret with a table", () => {
    const r = applySlash(doc(ul("a", "b/")), collapsedAt(0, 2, [1]), "", "table")!;
    expect(r.doc.blocks).toHaveLength(1);
    expect(r.doc.blocks[0]).toMatchObject({ type: "table", rows: [[run(""), run("")]] });
  });
});

describe("editing a link", () => {
  it("changes the first of two identical links", () => {
    const d = doc(p(link("u", "x"), " ", link("u", "x")));
    expect(editLinkInDoc(d, 0, "u", "x", "v", "y")).toEqual(doc(p(link("v", "y"), " ", link("u", "x"))));
  });

  it("uses the address as text when the text is empty, and rebuilds the link without marks", () => {
    const d = doc(p({ type: "link", url: "u", children: [{ type: "text", text: "x", marks: ["bold"] }] }));
    expect(editLinkInDoc(d, 0, "u", "x", "https://n", "")).toEqual(doc(p(link("https://n", "https://n"))));
    expect(editLinkInDoc(d, 0, "u", "x", "u", "x")).not.toBe(d);
  });

  it("looks through lists, quotes and tables, and nowhere else when given a block", () => {
    const cell = table(["h"], [["c"]]);
    const withLink = { ...cell, rows: [[run(link("u", "t"))]] };
    const d = doc(ul(item({ text: "a", sublist: ul(item({ text: run(link("u", "t")) })) })), quote(p(link("u", "t"))), withLink);
    expect(editLinkInDoc(d, 1, "u", "t", "v", "t").blocks[1]).toEqual(quote(p(link("v", "t"))));
    expect(editLinkInDoc(d, 2, "u", "t", "v", "t").blocks[2]).toMatchObject({ rows: [[run(link("v", "t"))]] });
    expect(editLinkInDoc(d, -1, "u", "t", "v", "t").blocks[1]).toBe(d.blocks[1]);
    expect(editLinkInDoc(d, 0, "nope", "t", "v", "t")).toBe(d);
  });
});

describe("link popover", () => {
  it("keeps 8px from the right edge of a 500px window", () => {
    expect(popoverPosition({ rect: { top: 0, bottom: 20, left: 400 }, url: "", text: "", blockIndex: 0 }, 500)).toEqual({ top: 26, left: 132 });
  });
});

describe("outline", () => {
  it("lists top-level headings only, trimmed", () => {
    expect(outlineHeadings(doc(h(1, " A "), quote(h(2, "q")), p("x"), h(3, b("B"))))).toEqual([
      { index: 0, level: 1, text: "A" },
      { index: 3, level: 3, text: "B" },
    ]);
  });

  it("keeps its list while the headings stay the same, and follows every change to them", () => {
    const outline = outlineTracker();
    const [a, x, bh] = [h(1, "A"), p("x"), h(2, "B")];
    const first = outline(doc(a, x, bh));
    // A paragraph edited, a heading copied as it was: the same list.
    expect(outline(doc(a, p("xy"), bh))).toBe(first);
    expect(outline(doc(h(1, "A"), x, bh))).toBe(first);
    expect(outline(doc(a, x, h(2, "B!")))).toEqual([
      { index: 0, level: 1, text: "A" },
      { index: 2, level: 2, text: "B!" },
    ]);
    expect(outline(doc(a, x, p("B")))).toEqual([{ index: 0, level: 1, text: "A" }]);
    expect(outline(doc(p("new"), a, x, p("B")))).toEqual([{ index: 1, level: 1, text: "A" }]);
    expect(outline(doc(a, x, p("B")))).toEqual([{ index: 0, level: 1, text: "A" }]);
  });
});

describe("table menu", () => {
  const labels = (rowIndex: number | "h", t = table(["a", "b"], [["1", "2"]])) =>
    tableMenuItems(t, 0, { rowIndex, colIndex: 0, x: 0, y: 0 }, () => {}).filter((i) => i.disabled).map((i) => i.label);

  it("disables what a table cannot lose", () => {
    expect(labels("h")).toEqual(["上方插入行", "删除行"]);
    expect(labels(0)).toEqual(["删除行"]);
    expect(labels(0, table(["a"], [["1"], ["2"]]))).toEqual(["删除列"]);
  });

  it("inserts the first body row from the header", () => {
    const issued: unknown[] = [];
    tableMenuItems(table(["a"], [["1"]]), 3, { rowIndex: "h", colIndex: 0, x: 0, y: 0 }, (c) => issued.push(c))
      .find((i) => i.label === "下方插入行")!
      .run();
    expect(issued).toEqual([{ kind: "insertRow", blockIndex: 3, atRowIndex: 0 }]);
  });
});
