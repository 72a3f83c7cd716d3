import { describe, expect, it } from "vitest";
import { doc, p, ul } from "../testing/builders";
import { Rng } from "../testing/random";
import { collapsedAt } from "../model/position";
import type { Block, EditorDoc } from "../model/types";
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

// Edits as the editor makes them: blocks kept by identity, some replaced, inserted or removed.
function randomEdit(rng: Rng, d: EditorDoc, made: () => Block): EditorDoc {
  const blocks = [...d.blocks];
  const at = rng.int(blocks.length + 1);
  const kind = blocks.length === 0 ? 0 : rng.int(4);
  if (kind === 0) blocks.splice(at, 0, ...Array.from({ length: 1 + rng.int(3) }, made));
  else if (kind === 1) blocks.splice(Math.min(at, blocks.length - 1), 1 + rng.int(3));
  else if (kind === 2) blocks[Math.min(at, blocks.length - 1)] = made();
  else blocks.splice(rng.int(blocks.length), 0, blocks.splice(rng.int(blocks.length), 1)[0]!);
  return { blocks: blocks.length > 0 ? blocks : [made()] };
}

describe("history kept as the blocks each step changes", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("brings back every document and selection, also past unrecorded changes (seed %i)", (seed) => {
    const rng = new Rng(seed);
    let n = 0;
    const made = () => p(`b${n++}`);
    let s = editorReducer(initialEditorState, { type: "SET_DOC", doc: doc(made(), made(), made()), selection: collapsedAt(0, 0) });
    // The state each undo must lead back to, the oldest first.
    const states: EditorState[] = [s];
    for (let k = 0; k < 40; k++) {
      const unrecorded = rng.chance(0.25);
      s = editorReducer(s, { type: "UPDATE", doc: randomEdit(rng, s.doc, made), selection: collapsedAt(k, 0), ...(unrecorded ? { pushHistory: false } : {}) });
      if (unrecorded) states[states.length - 1] = s;
      else states.push(s);
    }
    const last = s;
    for (let k = states.length - 2; k >= 0; k--) {
      s = editorReducer(s, { type: "UNDO" });
      expect(s.doc.blocks).toEqual(states[k]!.doc.blocks);
      expect(s.selection).toEqual(states[k]!.selection);
    }
    expect(editorReducer(s, { type: "UNDO" })).toBe(s);
    // Halfway forward, an unrecorded change, then forward again: the redo steps still lead
    // where they led.
    for (let k = 1; k < states.length / 2; k++) s = editorReducer(s, { type: "REDO" });
    const at = Math.floor((states.length - 1) / 2);
    expect(s.doc.blocks).toEqual(states[at]!.doc.blocks);
    s = editorReducer(s, { type: "UPDATE", doc: randomEdit(rng, s.doc, made), selection: null, pushHistory: false });
    for (let k = at + 1; k < states.length; k++) {
      s = editorReducer(s, { type: "REDO" });
      expect(s.doc.blocks).toEqual(states[k]!.doc.blocks);
    }
    expect(s.doc.blocks).toEqual(last.doc.blocks);
    expect(s.selection).toEqual(last.selection);
  });

  it("keeps, for a keystroke in a long page, the one block it changed, not the page's list of blocks", () => {
    const long = doc(...Array.from({ length: 5000 }, (_, k) => p(`line ${k}`)));
    let s = editorReducer(initialEditorState, { type: "SET_DOC", doc: long });
    const blocks = [...s.doc.blocks];
    blocks[2500] = p("line 2500!");
    s = update(s, { blocks });
    const [step] = s.history.undoStack;
    expect(step!.blocks).toEqual([p("line 2500")]);
    expect(editorReducer(s, { type: "UNDO" }).doc).toEqual(long);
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
