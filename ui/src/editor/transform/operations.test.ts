import { describe, expect, it } from "vitest";
import { b, code, codeBlock, divider, doc, h, i, item, link, ol, p, quote, run, t, table, todo, ul, wiki } from "../testing/builders";
import { collapsedAt, position } from "../model/position";
import type { EditorDoc, EditorSelection, Path } from "../model/types";
import {
  applyBlockInputRule,
  applyInlineInputRule,
  applyTableCommand,
  assertTable,
  breakAtCaret,
  deleteBackward,
  deleteBlock,
  deleteForward,
  deleteSelection,
  deleteToLineStart,
  descriptionToParagraph,
  indentListItem,
  insertTableColumn,
  insertTableRow,
  insertText,
  outdentListItem,
  paragraphToDescription,
  selectedText,
  toggleMark,
} from "./index";
import { typeText } from "../input/handlers";

const at = (block: number, offset: number, path: Path = []) => collapsedAt(block, offset, path);
const range = (a: [number, number, Path?], f: [number, number, Path?]): EditorSelection => ({
  anchor: position(a[0], a[1], a[2] ?? []),
  focus: position(f[0], f[1], f[2] ?? []),
});

/** Types a string one character at a time, as the input handler does. */
function typeAll(d: EditorDoc, sel: EditorSelection, text: string) {
  let e = { doc: d, selection: sel };
  for (const c of text) e = typeText(e.doc, e.selection, c);
  return e;
}

describe("typing", () => {
  it("inserts plain text inside a bold word, splitting it", () => {
    const e = insertText(doc(p(b("abcd"))), at(0, 2), "x");
    expect(e.doc).toEqual(doc(p(b("ab"), "x", b("cd"))));
    expect(e.selection).toEqual(at(0, 3));
  });

  it("replaces a selection across two paragraphs, leaving one", () => {
    const e = insertText(doc(p("hello"), p("world")), range([0, 2], [1, 3]), "x");
    expect(e.doc).toEqual(doc(p("hexld")));
  });

  it("replaces two characters inside one table cell", () => {
    const e = insertText(doc(table(["abcd"], [])), range([0, 1, [-1, 0]], [0, 3, [-1, 0]]), "x");
    expect(e.doc).toEqual(doc(table(["axd"], [])));
    expect(e.selection).toEqual(at(0, 2, [-1, 0]));
  });

  it.each([
    ["a list item", doc(ul("ab")), at(0, 1, [0]), doc(ul("axb"))],
    ["a description", doc(ul(item({ text: "a", descriptions: ["cd"] }))), at(0, 1, [0, -2, 0]), doc(ul(item({ text: "a", descriptions: ["cxd"] })))],
    ["a quote paragraph", doc(quote(p("ab"))), at(0, 2, [0]), doc(quote(p("abx")))],
  ])("inserts into %s", (_, d, sel, expected) => {
    expect(insertText(d, sel, "x").doc).toEqual(expected);
  });

  it.each([
    ["a list with an empty path", doc(ul("a")), at(0, 0)],
    ["a missing cell", doc(table(["a"], [])), at(0, 0, [3, 0])],
    ["a quote's list child", doc(quote(ul("a"))), at(0, 0, [0])],
    ["a code block", doc(codeBlock("", "x")), at(0, 0)],
  ])("leaves %s unchanged", (_, d, sel) => {
    const e = insertText(d, sel, "x");
    expect(e.doc).toBe(d);
  });
});

describe("Backspace", () => {
  it("turns a heading at offset 0 into a paragraph, then joins it to the text block before", () => {
    const d = doc(p("ab"), h(2, "cd"));
    const first = deleteBackward(d, at(1, 0));
    expect(first.doc).toEqual(doc(p("ab"), p("cd")));
    const second = deleteBackward(first.doc, first.selection);
    expect(second.doc).toEqual(doc(p("abcd")));
    expect(second.selection).toEqual(at(0, 2));
  });

  it("lifts a middle top-level item out between two lists", () => {
    const e = deleteBackward(doc(ul("a", "b", "c")), at(0, 0, [1]));
    expect(e.doc).toEqual(doc(ul("a"), p("b"), ul("c")));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("lifts a top-level item with its descriptions and sublist as blocks", () => {
    const e = deleteBackward(doc(ul("a", item({ text: "b", descriptions: ["d"], sublist: ol("s") }))), at(0, 0, [1]));
    expect(e.doc).toEqual(doc(ul("a"), p("b"), p("d"), ol("s")));
  });

  it("appends a paragraph after a list to the last, deepest item", () => {
    const e = deleteBackward(doc(ul(item({ text: "a", sublist: ul("b") })), p("c")), at(1, 0));
    expect(e.doc).toEqual(doc(ul(item({ text: "a", sublist: ul("bc") }))));
    expect(e.selection).toEqual(at(0, 1, [0, 0]));
  });

  it("appends to the last item's last description when it has some", () => {
    const e = deleteBackward(doc(ul(item({ text: "a", descriptions: ["d"] })), p("c")), at(1, 0));
    expect(e.doc).toEqual(doc(ul(item({ text: "a", descriptions: ["dc"] }))));
    expect(e.selection).toEqual(at(0, 1, [0, -2, 0]));
  });

  it("removes a divider before an empty paragraph", () => {
    const e = deleteBackward(doc(p("a"), divider(), p("")), at(2, 0));
    expect(e.doc).toEqual(doc(p("a"), p("")));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("merges a nested item into its previous sibling, bringing its descriptions and its own sublist", () => {
    const d = doc(ul(item({ text: "p", sublist: ul(item({ text: "a", sublist: ul("x") }), item({ text: "b", descriptions: ["d"], sublist: ul("y") })) })));
    const e = deleteBackward(d, at(0, 0, [0, 1]));
    expect(e.doc).toEqual(doc(ul(item({ text: "p", sublist: ul(item({ text: "ab", descriptions: ["d"], sublist: ul("x", "y") })) }))));
    expect(e.selection).toEqual(at(0, 1, [0, 0]));
  });

  it("merges a description into the previous one, or into the item's text", () => {
    const d = doc(ul(item({ text: "a", descriptions: ["b", "c"] })));
    expect(deleteBackward(d, at(0, 0, [0, -2, 1])).doc).toEqual(doc(ul(item({ text: "a", descriptions: ["bc"] }))));
    expect(deleteBackward(d, at(0, 0, [0, -2, 0])).doc).toEqual(doc(ul(item({ text: "ab", descriptions: ["c"] }))));
  });

  it("turns a one-item list into a paragraph, keeping the item's descriptions and sublist", () => {
    const e = deleteBackward(doc(ul(item({ text: "a", descriptions: ["d"], sublist: ul("s") }))), at(0, 0));
    expect(e.doc).toEqual(doc(p("a"), p("d"), ul("s")));
  });

  it("lifts a quote paragraph out of the quote", () => {
    const e = deleteBackward(doc(quote(p("a"), p("b"), p("c"))), at(0, 0, [1]));
    expect(e.doc).toEqual(doc(quote(p("a")), p("b"), quote(p("c"))));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("deletes a link whole, and a surrogate pair whole", () => {
    expect(deleteBackward(doc(p("a", link("u", "x"))), at(0, 2)).doc).toEqual(doc(p("a")));
    expect(deleteBackward(doc(p("a\u{1F600}")), at(0, 3)).doc).toEqual(doc(p("a")));
  });

  it("never merges table cells", () => {
    const d = doc(table(["a", "b"], []));
    expect(deleteBackward(d, at(0, 0, [-1, 1])).doc).toBe(d);
  });
});

describe("Delete", () => {
  it("changes nothing at the end of a paragraph before a list", () => {
    const d = doc(p("a"), ul("b"));
    expect(deleteForward(d, at(0, 1)).doc).toBe(d);
  });

  it("joins the next text block at the end of a paragraph", () => {
    expect(deleteForward(doc(p("a"), h(1, "b")), at(0, 1)).doc).toEqual(doc(p("ab")));
  });

  it("joins the next quote paragraph and never joins list runs forward", () => {
    expect(deleteForward(doc(quote(p("a"), p("b"))), at(0, 1, [0])).doc).toEqual(doc(quote(p("ab"))));
    const d = doc(ul("a", "b"));
    expect(deleteForward(d, at(0, 1, [0])).doc).toBe(d);
  });
});

describe("deleting a selection", () => {
  it("across paragraphs keeps the start block's kind", () => {
    expect(deleteSelection(doc(h(1, "title"), p("x"), p("body")), range([0, 2], [2, 2])).doc).toEqual(doc(h(1, "tidy")));
  });

  it("across two list items of one block changes nothing and collapses to the start", () => {
    const d = doc(ul("ab", "cd"));
    const e = deleteSelection(d, range([0, 1, [0]], [0, 1, [1]]));
    expect(e.doc).toBe(d);
    expect(e.selection).toEqual(at(0, 1));
  });

  it("from a paragraph into a list removes only the selected text", () => {
    const d = doc(p("abc"), p("gone"), ul(item({ text: "x", sublist: ul("yz", "w") }), "v"));
    const e = deleteSelection(d, range([0, 1], [2, 1, [0, 0]]));
    expect(e.doc).toEqual(doc(p("a"), ul(item({ text: "", sublist: ul("z", "w") }), "v")));
  });

  it("from a list into a paragraph removes the rest of the list after the start", () => {
    const d = doc(ul(item({ text: "ab", descriptions: ["d"], sublist: ul("s") }), "c"), p("xyz"));
    const e = deleteSelection(d, range([0, 1, [0]], [1, 2]));
    expect(e.doc).toEqual(doc(ul("a"), p("z")));
    expect(e.selection).toEqual(at(0, 1, [0]));
  });

  it("from a table cell into a quote empties the selected cells and quote text", () => {
    const d = doc(table(["h1", "h2"], [["a", "b"]]), quote(p("q1"), p("q2")));
    const e = deleteSelection(d, range([0, 1, [-1, 1]], [1, 1, [1]]));
    expect(e.doc).toEqual(doc(table(["h1", "h"], [["", ""]]), quote(p("2"))));
  });

  it("keeps a code block or an image at either end whole", () => {
    const d = doc(codeBlock("", "code"), p("mid"), p("end"));
    expect(deleteSelection(d, range([0, 0], [2, 1])).doc).toEqual(doc(codeBlock("", "code"), p("nd")));
  });

  it("deletes to the line start in a text block only", () => {
    expect(deleteToLineStart(doc(p("abcd")), at(0, 3)).doc).toEqual(doc(p("d")));
    const d = doc(ul("abcd"));
    const e = deleteToLineStart(d, at(0, 3, [0]));
    expect(e.doc).toBe(d);
    expect(e.selection).toEqual(at(0, 0));
  });
});

describe("Enter", () => {
  it("creates a new item after a non-empty item, then leaves the list from the new empty one", () => {
    const first = breakAtCaret(doc(ul("a", "b")), at(0, 1, [1]));
    expect(first.doc).toEqual(doc(ul("a", "b", "")));
    expect(first.selection).toEqual(at(0, 0, [2]));
    const second = breakAtCaret(first.doc, first.selection);
    expect(second.doc).toEqual(doc(ul("a", "b"), p("")));
    expect(second.selection).toEqual(at(1, 0));
  });

  it("moves out of an empty nested item to a new item after its parent", () => {
    const e = breakAtCaret(doc(ul(item({ text: "a", sublist: ul("x", "") }))), at(0, 0, [0, 1]));
    expect(e.doc).toEqual(doc(ul(item({ text: "a", sublist: ul("x") }), "")));
    expect(e.selection).toEqual(at(0, 0, [1]));
  });

  it("treats an item holding only a link as not empty", () => {
    const e = breakAtCaret(doc(ul(item({ text: run(link("u", "l")) }))), at(0, 1, [0]));
    expect(e.doc).toEqual(doc(ul(item({ text: run(link("u", "l")) }), "")));
  });

  it("splits an empty item that holds a sublist instead of dropping the sublist", () => {
    const d = doc(ul(item({ text: "", sublist: ul("keep") })));
    const e = breakAtCaret(d, at(0, 0, [0]));
    expect(e.doc).toEqual(doc(ul(item({ text: "", sublist: ul("keep") }), "")));
  });

  it("splits a description, and leaves the list from an empty one", () => {
    const d = doc(ul(item({ text: "a", descriptions: ["xy"] })));
    expect(breakAtCaret(d, at(0, 1, [0, -2, 0])).doc).toEqual(doc(ul(item({ text: "a", descriptions: ["x", "y"] }))));
    const empty = doc(ul(item({ text: "a", descriptions: [""] })));
    expect(breakAtCaret(empty, at(0, 0, [0, -2, 0])).doc).toEqual(doc(ul("a"), p("")));
  });

  it.each([
    ["js", { type: "code-block", language: "js", code: "" }],
    ["", { type: "code-block", language: "", code: "" }],
  ])("turns three backticks and %j into a code block", (lang, block) => {
    expect(breakAtCaret(doc(p("```" + lang)), at(0, 3)).doc).toEqual(doc(block as never));
  });

  it("does not turn ```c++ or a fence holding a link into a code block", () => {
    expect(breakAtCaret(doc(p("```c++")), at(0, 6)).doc).toEqual(doc(p("```c++"), p("")));
    expect(breakAtCaret(doc(p("```js", link("u", "l"))), at(0, 6)).doc.blocks[0]).toEqual(p("```js", link("u", "l")));
  });

  it("turns --- into a divider and an empty paragraph", () => {
    const e = breakAtCaret(doc(p("---")), at(0, 3));
    expect(e.doc).toEqual(doc(divider(), p("")));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("inserts a paragraph above a heading at offset 0 and keeps the caret at the heading", () => {
    const e = breakAtCaret(doc(h(1, "T")), at(0, 0));
    expect(e.doc).toEqual(doc(p(""), h(1, "T")));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("continues a heading in a paragraph and a to-do in an unchecked to-do", () => {
    expect(breakAtCaret(doc(h(2, "abcd")), at(0, 2)).doc).toEqual(doc(h(2, "ab"), p("cd")));
    expect(breakAtCaret(doc(todo(true, "abcd")), at(0, 2)).doc).toEqual(doc(todo(true, "ab"), todo(false, "cd")));
    expect(breakAtCaret(doc(todo(true, "")), at(0, 0)).doc).toEqual(doc(p("")));
  });

  it("splits a quote paragraph and leaves the quote from an empty one", () => {
    expect(breakAtCaret(doc(quote(p("ab"))), at(0, 1, [0])).doc).toEqual(doc(quote(p("a"), p("b"))));
    expect(breakAtCaret(doc(quote(p("a"), p(""))), at(0, 0, [1])).doc).toEqual(doc(quote(p("a")), p("")));
    expect(breakAtCaret(doc(quote(p(""))), at(0, 0, [0])).doc).toEqual(doc(p("")));
  });
});

describe("marks", () => {
  it("makes a range half inside bold all bold, and a second toggle removes it", () => {
    const d = doc(p(b("ab"), "cd"));
    const sel = range([0, 1], [0, 3]);
    const once = toggleMark(d, sel, "bold");
    expect(once.doc).toEqual(doc(p(b("abc"), "d")));
    expect(toggleMark(once.doc, sel, "bold").doc).toEqual(doc(p(b("a"), "bcd")));
  });

  it("toggles nothing across blocks or in a list item", () => {
    const d = doc(p("ab"), p("cd"));
    expect(toggleMark(d, range([0, 0], [1, 1]), "bold").doc).toBe(d);
    const l = doc(ul("ab"));
    expect(toggleMark(l, range([0, 0, [0]], [0, 2, [0]]), "bold").doc).toBe(l);
  });
});

describe("list structure", () => {
  it("Tab on the first item of a list after no list does nothing; on the second it nests, and Shift+Tab brings it back", () => {
    const d = doc(ul("a", "b"));
    expect(indentListItem(d, at(0, 0, [0])).doc).toBe(d);
    const nested = indentListItem(d, at(0, 1, [1]));
    expect(nested.doc).toEqual(doc(ul(item({ text: "a", sublist: ul("b") }))));
    expect(nested.selection).toEqual(at(0, 1, [0, 0]));
    const back = outdentListItem(nested.doc, nested.selection);
    expect(back.doc).toEqual(d);
    expect(back.selection).toEqual(at(0, 1, [1]));
  });

  it("Shift+Tab on a nested item with siblings after it makes them its sub-items", () => {
    const d = doc(ul(item({ text: "p", sublist: ul("a", "b", "c") })));
    expect(outdentListItem(d, at(0, 0, [0, 1])).doc).toEqual(doc(ul(item({ text: "p", sublist: ul("a") }), item({ text: "b", sublist: ul("c") }))));
  });

  it("Tab on a first item moves it under the last item of the list before", () => {
    const d = doc(ol("x"), ul("a", "b"));
    const e = indentListItem(d, at(1, 0, [0]));
    expect(e.doc).toEqual(doc(ol(item({ text: "x", sublist: ol("a") })), ul("b")));
    expect(e.selection).toEqual(at(0, 0, [0, 0]));
  });

  it("moves a paragraph into the list before as a description, and back out", () => {
    const d = doc(ul("a"), p("note"));
    const e = paragraphToDescription(d, at(1, 2));
    expect(e.doc).toEqual(doc(ul(item({ text: "a", descriptions: ["note"] }))));
    expect(e.selection).toEqual(at(0, 2, [0, -2, 0]));
    const back = descriptionToParagraph(e.doc, e.selection);
    expect(back.doc).toEqual(d);
    expect(back.selection).toEqual(at(1, 2));
  });
});

describe("selected text", () => {
  it("joins a paragraph, a code block and a paragraph with line feeds", () => {
    const d = doc(p("hello"), codeBlock("", "x = 1"), p("world"));
    expect(selectedText(d, range([0, 3], [2, 2]))).toBe("lo\nx = 1\nwo");
  });

  it("gives a link's displayed text when it lies inside the range", () => {
    expect(selectedText(doc(p("a", link("u", "site"), "b")), range([0, 0], [0, 3]))).toBe("asiteb");
    expect(selectedText(doc(p("ab")), at(0, 1))).toBe("");
  });
});

describe("table commands", () => {
  it("inserts a column into the widths with the default, and none where there are no widths", () => {
    expect(insertTableColumn(doc(table(["a", "b"], [], [100, 200])), 0, 1).blocks[0]).toEqual(table(["a", "", "b"], [], [100, 120, 200]));
    expect(insertTableColumn(doc(table(["a", "b"], [["1"]])), 0, 1).blocks[0]).toEqual(table(["a", "", "b"], [["1", ""]]));
  });

  it("keeps each column's alignment with its column when columns are inserted or deleted", () => {
    const aligned = { ...table(["a", "b"], [["1", "2"]]), alignments: ["left", "right"] as const };
    expect(insertTableColumn(doc(aligned), 0, 1).blocks[0]).toMatchObject({ alignments: ["left", null, "right"] });
    const d = applyTableCommand(doc(aligned), { kind: "deleteColumn", blockIndex: 0, colIndex: 0 });
    expect(d.blocks[0]).toMatchObject({ headers: [[{ text: "b" }]], alignments: ["right"] });
  });

  it("inserts a first body row of empty cells, one per header cell", () => {
    expect(insertTableRow(doc(table(["a", "b", "c"], [["1", "2", "3"]])), 0, 0).blocks[0]).toEqual(table(["a", "b", "c"], [["", "", ""], ["1", "2", "3"]]));
  });

  it("deletes the only column, leaving a table written as nothing", () => {
    const d = applyTableCommand(doc(table(["a"], [["1"]], [90])), { kind: "deleteColumn", blockIndex: 0, colIndex: 0 });
    expect(d.blocks[0]).toEqual({ type: "table", headers: [], rows: [[]], columnWidths: [] });
  });

  it("deleting the only block leaves one empty paragraph", () => {
    expect(deleteBlock(doc(table(["a"], [])), 0)).toEqual(doc(p("")));
  });

  it("refuses a block that is no table", () => {
    const d = doc(p("a"), p("b"), p("c"), p("d"));
    expect(() => assertTable(d, 3)).toThrow("assertTable: block at 3 is paragraph, not table");
    expect(() => applyTableCommand(d, { kind: "insertRow", blockIndex: 9, atRowIndex: 0 })).toThrow("assertTable: block at 9 is missing, not table");
  });
});

describe("input rules", () => {
  it("types ## and a space into an empty paragraph to get an empty level-2 heading", () => {
    const e = typeAll(doc(p("")), at(0, 0), "## ");
    expect(e.doc).toEqual(doc(h(2, "")));
    expect(e.selection).toEqual(at(0, 0));
  });

  it("types seven # and a space to get nothing", () => {
    expect(typeAll(doc(p("")), at(0, 0), "####### ").doc).toEqual(doc(p("####### ")));
  });

  it("types 12. and a space to get a numbered list with one empty item", () => {
    const e = typeAll(doc(p("")), at(0, 0), "12. ");
    expect(e.doc).toEqual(doc(ol("")));
    expect(e.selection).toEqual(at(0, 0, [0]));
  });

  it("types - and a space, then [x] and a space, to get a checked to-do", () => {
    expect(typeAll(doc(p("")), at(0, 0), "- [x] ").doc).toEqual(doc(todo(true, "")));
  });

  it("keeps a list item's descriptions when it becomes a to-do", () => {
    const d = doc(ul(item({ text: "[ ] ", descriptions: ["d"] })));
    expect(applyBlockInputRule(d, at(0, 4, [0])).doc).toEqual(doc(todo(false, ""), p("d")));
  });

  it("types --- to get a divider and a new paragraph", () => {
    const e = typeAll(doc(p("")), at(0, 0), "---");
    expect(e.doc).toEqual(doc(divider(), p("")));
    expect(e.selection).toEqual(at(1, 0));
  });

  it("turns the rest of an existing paragraph into a heading when # and a space are typed at its start", () => {
    expect(typeAll(doc(p(b("bold"), " rest")), at(0, 0), "# ").doc).toEqual(doc(h(1, b("bold"), " rest")));
  });

  it("makes a bold word and keeps typing plain", () => {
    const e = typeAll(doc(p("")), at(0, 0), "a **b** c");
    expect(e.doc).toEqual(doc(p("a ", b("b"), " c")));
  });

  it("never takes a marker from inside code", () => {
    const start = doc(p(code("x*y")));
    expect(typeAll(start, at(0, 3), " z*").doc).toEqual(doc(p(code("x*y"), " z*")));
    expect(typeAll(doc(p(code("a**b"))), at(0, 4), " c**").doc).toEqual(doc(p(code("a**b"), " c**")));
  });

  it("converts each pair as it closes", () => {
    expect(typeAll(doc(p("")), at(0, 0), "**b** and **c**").doc).toEqual(doc(p(b("b"), " and ", b("c"))));
  });

  it.each([
    ["**b*", p("**b*")],
    ["*b*", p(i("b"))],
    ["~~s~~", p(t("s", "strikethrough"))],
    ["`c`", p(code("c"))],
    ["__u__", p(t("u", "underline"))],
    ["[[Home|start]]", p(wiki("Home", "start"))],
    ["[site](notes/a.md)", p(link("notes/a.md", "site"))],
  ])("typing %j gives the right node", (typed, block) => {
    expect(typeAll(doc(p("")), at(0, 0), typed).doc).toEqual(doc(block));
  });

  it("needs a character between the delimiters", () => {
    expect(applyInlineInputRule(doc(p("****")), at(0, 4)).fired).toBe(false);
  });

  it("places the caret after a new wikilink, one unit", () => {
    const e = typeAll(doc(p("")), at(0, 0), "x[[Home]]");
    expect(e.selection).toEqual(at(0, 2));
  });

  it("leaves the rest of the block as it was, links and marks included", () => {
    const d = doc(p(link("u", "l"), i("it"), " **b*"));
    const typed = insertText(d, at(0, 8), "*");
    const e = applyInlineInputRule(typed.doc, typed.selection);
    expect(e.doc).toEqual(doc(p(link("u", "l"), i("it"), " ", b("b"))));
  });

  it("does not fire inside a list item", () => {
    expect(typeAll(doc(ul("")), at(0, 0, [0]), "**b**").doc).toEqual(doc(ul("**b**")));
  });

  it("does not wrap a link into a mark", () => {
    const d = doc(p("**", link("u", "l"), "*"));
    expect(typeText(d, at(0, 4), "*").doc).toEqual(doc(p("**", link("u", "l"), "**")));
  });
});
