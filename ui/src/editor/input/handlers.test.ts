import { describe, expect, it } from "vitest";
import { b, codeBlock, doc, h, item, p, ul } from "../testing/builders";
import { collapsedAt, position } from "../model/position";
import type { EditorDoc, EditorSelection } from "../model/types";
import { type EditorState, editorReducer } from "../state/reducer";
import {
  type EditorContext,
  handleBeforeInput,
  handleCompositionEnd,
  handleEditorKeyDown,
  handlePaste,
  looksLikeMarkdown,
} from "./handlers";

/** An editor: a state, a dispatch that runs the reducer, and the context handlers see. */
function editor(d: EditorDoc, selection: EditorSelection | null) {
  let state: EditorState = editorReducer(
    { doc: d, selection: null, history: { undoStack: [], redoStack: [] } },
    { type: "SET_DOC", doc: d, selection },
  );
  const files: unknown[] = [];
  const ctx = (extra: Partial<EditorContext> = {}): EditorContext => ({
    doc: state.doc,
    selection: state.selection,
    dispatch: (a) => {
      state = editorReducer(state, a);
    },
    insertImageFile: (f) => files.push(f),
    ...extra,
  });
  return { get state() { return state; }, ctx, files };
}

function event<T extends object>(fields: T) {
  let prevented = false;
  return { ...fields, preventDefault: () => { prevented = true; }, get prevented() { return prevented; } };
}

const input = (inputType: string, data: string | null = null) => event({ inputType, data });
const key = (k: string, mods: { meta?: boolean; ctrl?: boolean; shift?: boolean } = {}) =>
  event({ key: k, metaKey: !!mods.meta, ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift });
const paste = (text: string | null, files: unknown[] = []) =>
  event({ clipboardData: { files, getData: (t: string) => (t === "text/plain" ? (text ?? "") : "") } });

describe("text input", () => {
  it("inserts each typed character as its own undo step", () => {
    const e = editor(doc(p("")), collapsedAt(0, 0));
    for (const c of "ab") handleBeforeInput(input("insertText", c), e.ctx());
    expect(e.state.doc).toEqual(doc(p("ab")));
    expect(e.state.history.undoStack).toHaveLength(2);
  });

  it("runs the input rules on typed text", () => {
    const e = editor(doc(p("#")), collapsedAt(0, 1));
    handleBeforeInput(input("insertText", " "), e.ctx());
    expect(e.state.doc).toEqual(doc(h(1, "")));
  });

  it.each(["deleteWordBackward", "insertReplacementText", "historyUndo", "formatBold", "insertFromDrop", "insertFromPaste"])(
    "refuses %s and changes nothing",
    (type) => {
      const e = editor(doc(p("abc")), collapsedAt(0, 3));
      const ev = input(type, "x");
      handleBeforeInput(ev, e.ctx());
      expect(ev.prevented).toBe(true);
      expect(e.state.doc).toEqual(doc(p("abc")));
    },
  );

  it("leaves text typed during a composition to the browser, then inserts the committed text once without its own undo step", () => {
    const e = editor(doc(p("a")), collapsedAt(0, 1));
    handleBeforeInput(input("insertText", "b"), e.ctx());
    const during = input("insertText", "zhong");
    handleBeforeInput(during, e.ctx({ composing: true }));
    const provisional = input("insertCompositionText", "zhong");
    handleBeforeInput(provisional, e.ctx({ composing: true }));
    expect(during.prevented || provisional.prevented).toBe(false);
    handleCompositionEnd("中文", e.ctx());
    expect(e.state.doc).toEqual(doc(p("ab中文")));
    handleEditorKeyDown(key("z", { meta: true }), e.ctx());
    expect(e.state.doc).toEqual(doc(p("a")));
  });

  it("does nothing at all without a selection", () => {
    const e = editor(doc(p("a")), null);
    const ev = input("insertText", "x");
    handleBeforeInput(ev, e.ctx());
    expect(ev.prevented).toBe(false);
    expect(e.state.doc).toEqual(doc(p("a")));
  });

  it("treats Shift+Enter as Enter", () => {
    const e = editor(doc(p("ab")), collapsedAt(0, 1));
    handleBeforeInput(input("insertLineBreak"), e.ctx());
    expect(e.state.doc).toEqual(doc(p("a"), p("b")));
  });

  it("deletes to the line start only with a collapsed caret", () => {
    const e = editor(doc(p("abcd")), { anchor: position(0, 1), focus: position(0, 3) });
    handleBeforeInput(input("deleteHardLineBackward"), e.ctx());
    expect(e.state.doc).toEqual(doc(p("abcd")));
  });
});

describe("keys", () => {
  it("turns a first heading into a paragraph on Backspace at the very start", () => {
    const e = editor(doc(h(1, "T")), collapsedAt(0, 0));
    const ev = key("Backspace");
    handleEditorKeyDown(ev, e.ctx());
    expect(ev.prevented).toBe(true);
    expect(e.state.doc).toEqual(doc(p("T")));
  });

  it("leaves Backspace at the start of a first paragraph to the browser", () => {
    const e = editor(doc(p("T")), collapsedAt(0, 0));
    const ev = key("Backspace");
    handleEditorKeyDown(ev, e.ctx());
    expect(ev.prevented).toBe(false);
  });

  it.each([
    ["b", { meta: true }],
    ["B", { ctrl: true, shift: true }],
  ])("toggles bold with %s", (k, mods) => {
    const e = editor(doc(p("ab")), { anchor: position(0, 0), focus: position(0, 2) });
    handleEditorKeyDown(key(k, mods), e.ctx());
    expect(e.state.doc).toEqual(doc(p(b("ab"))));
  });

  it("redoes with Cmd+Shift+Z and with Ctrl+Y", () => {
    const e = editor(doc(p("")), collapsedAt(0, 0));
    handleBeforeInput(input("insertText", "x"), e.ctx());
    handleEditorKeyDown(key("z", { meta: true }), e.ctx());
    handleEditorKeyDown(key("Z", { meta: true, shift: true }), e.ctx());
    expect(e.state.doc).toEqual(doc(p("x")));
    handleEditorKeyDown(key("z", { ctrl: true }), e.ctx());
    handleEditorKeyDown(key("y", { ctrl: true }), e.ctx());
    expect(e.state.doc).toEqual(doc(p("x")));
  });

  it("nests a list item on Tab and lifts it on Shift+Tab", () => {
    const e = editor(doc(ul("a", "b")), collapsedAt(0, 0, [1]));
    handleEditorKeyDown(key("Tab"), e.ctx());
    expect(e.state.doc).toEqual(doc(ul(item({ text: "a", sublist: ul("b") }))));
    handleEditorKeyDown(key("Tab", { shift: true }), e.ctx());
    expect(e.state.doc).toEqual(doc(ul("a", "b")));
  });

  it("keeps Tab in a code block, and leaves it to the browser in a paragraph with no list before", () => {
    const c = editor(doc(codeBlock("", "x")), collapsedAt(0, 0));
    const inCode = key("Tab");
    handleEditorKeyDown(inCode, c.ctx());
    expect(inCode.prevented).toBe(true);
    const e = editor(doc(p("x")), collapsedAt(0, 0));
    const inParagraph = key("Tab");
    handleEditorKeyDown(inParagraph, e.ctx());
    expect(inParagraph.prevented).toBe(false);
  });

  it("makes a description on Tab in a paragraph after a list, and a paragraph again on Shift+Tab", () => {
    const e = editor(doc(ul("a"), p("d")), collapsedAt(1, 0));
    handleEditorKeyDown(key("Tab"), e.ctx());
    expect(e.state.doc).toEqual(doc(ul(item({ text: "a", descriptions: ["d"] }))));
    const tab = key("Tab");
    handleEditorKeyDown(tab, e.ctx());
    expect(tab.prevented).toBe(true);
    handleEditorKeyDown(key("Tab", { shift: true }), e.ctx());
    expect(e.state.doc).toEqual(doc(ul("a"), p("d")));
  });
});

describe("paste", () => {
  it("replaces an empty paragraph with pasted Markdown, the caret at the start of the last block", () => {
    const e = editor(doc(p("")), collapsedAt(0, 0));
    handlePaste(paste("# Title\ntext"), e.ctx());
    expect(e.state.doc).toEqual(doc(h(1, "Title"), p("text")));
    expect(e.state.selection).toEqual(collapsedAt(1, 0));
  });

  it("inserts pasted Markdown after the caret's block, leaving it unchanged", () => {
    const e = editor(doc(p("abcd")), collapsedAt(0, 2));
    handlePaste(paste("**bold** word"), e.ctx());
    expect(e.state.doc).toEqual(doc(p("abcd"), p(b("bold"), " word")));
  });

  it("puts the caret into a pasted list's first item", () => {
    const e = editor(doc(p("")), collapsedAt(0, 0));
    handlePaste(paste("- a\n- b"), e.ctx());
    expect(e.state.selection).toEqual(collapsedAt(0, 0, [0]));
  });

  it("inserts plain text with its line feeds into the run", () => {
    const e = editor(doc(p("ab")), collapsedAt(0, 1));
    handlePaste(paste("hello\r\nworld"), e.ctx());
    expect(e.state.doc).toEqual(doc(p("ahello\nworldb")));
  });

  it("hands files to the image insertion and nothing else", () => {
    const e = editor(doc(p("ab")), collapsedAt(0, 1));
    const ev = paste("ignored", ["image.png"]);
    handlePaste(ev, e.ctx());
    expect(ev.prevented).toBe(true);
    expect(e.files).toEqual(["image.png"]);
    expect(e.state.doc).toEqual(doc(p("ab")));
  });

  it("does nothing when the clipboard has no plain text", () => {
    const e = editor(doc(p("ab")), collapsedAt(0, 1));
    const ev = paste(null);
    handlePaste(ev, e.ctx());
    expect(ev.prevented).toBe(false);
  });

  it.each([
    ["# T", true],
    ["text\n  - item", true],
    ["1. x", true],
    ["> q", true],
    ["```", true],
    ["---", true],
    ["**b**", true],
    ["__u__", true],
    ["| a | b |", true],
    ["hello\nworld", false],
    ["#tag", false],
    ["a | b", false],
  ])("looksLikeMarkdown(%j) is %j", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});
