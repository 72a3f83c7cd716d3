import { describe, expect, it } from "vitest";
import { doc, p, ul } from "../testing/builders";
import { collapsedAt } from "../model/position";
import type { EditorDoc } from "../model/types";
import { type EditorState, HISTORY_LIMIT, editorReducer, initialEditorState, mergeAdjacentLists } from "./reducer";

const update = (s: EditorState, d: EditorDoc, pushHistory?: boolean) =>
  editorReducer(s, { type: "UPDATE", doc: d, selection: collapsedAt(0, 0), ...(pushHistory === undefined ? {} : { pushHistory }) });

describe("history", () => {
  it("keeps 100 steps: after 101 changes, 100 undos bring back the state after the first", () => {
    let s = editorReducer(initialEditorState, { type: "SET_DOC", doc: doc(p("0")) });
    for (let k = 1; k <= HISTORY_LIMIT + 1; k++) s = update(s, doc(p(String(k))));
    for (let k = 0; k < HISTORY_LIMIT; k++) s = editorReducer(s, { type: "UNDO" });
    expect(s.doc).toEqual(doc(p("1")));
    expect(editorReducer(s, { type: "UNDO" })).toBe(s);
  });

  it("undoes and redoes, and a new change empties the redo stack", () => {
    let s = editorReducer(initialEditorState, { type: "SET_DOC", doc: doc(p("a")) });
    s = update(s, doc(p("b")));
    s = editorReducer(s, { type: "UNDO" });
    expect(s.doc).toEqual(doc(p("a")));
    expect(editorReducer(s, { type: "REDO" }).doc).toEqual(doc(p("b")));
    s = update(s, doc(p("c")));
    expect(s.history.redoStack).toEqual([]);
    expect(editorReducer(s, { type: "REDO" })).toBe(s);
  });

  it("does nothing on UNDO right after SET_DOC", () => {
    const s = editorReducer(update(initialEditorState, doc(p("x"))), { type: "SET_DOC", doc: doc(p("a")) });
    expect(editorReducer(s, { type: "UNDO" })).toBe(s);
  });

  it("takes an unrecorded change back with the previous recorded one", () => {
    let s = editorReducer(initialEditorState, { type: "SET_DOC", doc: doc(p("a")) });
    s = update(s, doc(p("ab")));
    s = update(s, doc(p("ab中文")), false);
    expect(editorReducer(s, { type: "UNDO" }).doc).toEqual(doc(p("a")));
  });

  it("records an entry even when the document did not change", () => {
    const s = editorReducer(initialEditorState, { type: "SET_DOC", doc: doc(p("a")) });
    const same = editorReducer(s, { type: "UPDATE", doc: s.doc, selection: s.selection });
    expect(same.history.undoStack).toHaveLength(1);
  });
});

describe("selection and documents", () => {
  it("SET_DOC without a selection keeps the current one, even past the new document's end", () => {
    const s = editorReducer({ ...initialEditorState, selection: collapsedAt(5, 3) }, { type: "SET_DOC", doc: doc(p("a")) });
    expect(s.selection).toEqual(collapsedAt(5, 3));
    expect(editorReducer(s, { type: "SET_DOC", doc: doc(p("a")), selection: null }).selection).toBeNull();
  });

  it("ignores an unknown action, returning the same state", () => {
    expect(editorReducer(initialEditorState, { type: "NOPE" } as never)).toBe(initialEditorState);
  });

  it("gives equal results when run twice on the same input", () => {
    const a = update(initialEditorState, doc(ul("a"), ul("b")));
    const b = update(initialEditorState, doc(ul("a"), ul("b")));
    expect(a).toEqual(b);
  });
});

describe("merging adjacent lists", () => {
  it("keeps lists apart while a paragraph stands between, and merges them when it goes", () => {
    let s = update(initialEditorState, doc(ul("a", "b"), p("x"), ul("c")));
    expect(s.doc.blocks).toHaveLength(3);
    s = editorReducer(s, { type: "UPDATE", doc: doc(ul("a", "b"), ul("c")), selection: collapsedAt(1, 0, [0]) });
    expect(s.doc).toEqual(doc(ul("a", "b", "c")));
    expect(s.selection).toEqual(collapsedAt(0, 0, [2]));
  });

  it("does not merge a bulleted list with a numbered one, and returns the same records when nothing merges", () => {
    const d = doc(ul("a"), { type: "list", ordered: true, items: [{ type: "list-item", children: [{ type: "text", text: "b", marks: [] }] }] });
    const sel = collapsedAt(1, 0, [0]);
    const m = mergeAdjacentLists(d, sel);
    expect(m.doc).toBe(d);
    expect(m.selection).toBe(sel);
  });

  it("remaps both ends of a selection", () => {
    const m = mergeAdjacentLists(doc(p("x"), ul("a"), ul("b"), p("y")), { anchor: collapsedAt(2, 1, [0]).anchor, focus: collapsedAt(3, 0).anchor });
    expect(m.selection).toEqual({ anchor: { blockIndex: 1, offset: 1, path: [1] }, focus: { blockIndex: 2, offset: 0, path: [] } });
  });
});
