// What the editor does with the browser's input events, keys and pastes. The
// browser never changes the editable page itself: every input becomes an
// operation on the document, dispatched to the reducer. The handlers take
// plain records of the events (the few fields they read), so they run the same
// under a browser and in tests.

import { parseBlocks } from "../dialect/parseBlocks";
import { inlineLength } from "../model/inline";
import { collapsedAt, isCollapsed } from "../model/position";
import type { Block, EditorDoc, EditorSelection, Mark, Path } from "../model/types";
import type { EditorAction } from "../state/reducer";
import {
  applyBlockInputRule,
  applyInlineInputRule,
  breakAtCaret,
  deleteBackward,
  deleteForward,
  deleteSelection,
  deleteToLineStart,
  descriptionToParagraph,
  indentListItem,
  insertText,
  outdentListItem,
  paragraphToDescription,
  toggleMark,
} from "../transform";
import type { Edit } from "../transform/runs";

export interface PreventableEvent {
  preventDefault(): void;
}

export interface BeforeInputEventLike extends PreventableEvent {
  readonly inputType: string;
  readonly data: string | null;
}

export interface KeyEventLike extends PreventableEvent {
  readonly key: string;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly isComposing?: boolean;
}

export interface ClipboardLike {
  readonly files: ArrayLike<unknown>;
  getData(type: string): string;
}

export interface PasteEventLike extends PreventableEvent {
  readonly clipboardData: ClipboardLike | null;
}

export interface EditorContext {
  readonly doc: EditorDoc;
  readonly selection: EditorSelection | null;
  readonly dispatch: (action: EditorAction) => void;
  /** An input-method composition is under way. */
  readonly composing?: boolean;
  /** Hands a pasted file to the image insertion (which keeps only images). */
  readonly insertImageFile?: (file: unknown) => void;
}

const update = (ctx: EditorContext, edit: Edit, pushHistory = true) =>
  ctx.dispatch({ type: "UPDATE", doc: edit.doc, selection: edit.selection, ...(pushHistory ? {} : { pushHistory: false }) });

/** insertText followed by the block input rule or, when it does not fire, the inline one. */
export function typeText(doc: EditorDoc, selection: EditorSelection, text: string): Edit {
  const typed = insertText(doc, selection, text);
  const block = applyBlockInputRule(typed.doc, typed.selection);
  if (block.fired) return block;
  return applyInlineInputRule(typed.doc, typed.selection);
}

export function handleBeforeInput(event: BeforeInputEventLike, ctx: EditorContext): void {
  const selection = ctx.selection;
  if (!selection) return;
  if (ctx.composing && event.inputType === "insertText") return;
  switch (event.inputType) {
    case "insertCompositionText":
      return;
    case "insertText":
      event.preventDefault();
      if (event.data) update(ctx, typeText(ctx.doc, selection, event.data));
      return;
    case "insertParagraph":
    case "insertLineBreak":
      event.preventDefault();
      update(ctx, breakAtCaret(ctx.doc, selection));
      return;
    case "deleteContentBackward":
      event.preventDefault();
      update(ctx, deleteBackward(ctx.doc, selection));
      return;
    case "deleteContentForward":
      event.preventDefault();
      update(ctx, deleteForward(ctx.doc, selection));
      return;
    case "deleteSoftLineBackward":
    case "deleteHardLineBackward":
      event.preventDefault();
      if (isCollapsed(selection)) update(ctx, deleteToLineStart(ctx.doc, selection));
      return;
    default:
      // Word deletion, spell-check replacements, dropped text, the browser's
      // own undo and formatting, and "insertFromPaste" (the paste event does
      // the work) change nothing.
      event.preventDefault();
  }
}

const MARK_KEYS: Record<string, Mark> = { b: "bold", i: "italic", u: "underline", e: "code" };

function atDocumentStart(selection: EditorSelection): boolean {
  const a = selection.anchor;
  return isCollapsed(selection) && a.blockIndex === 0 && a.offset === 0 && a.path.every((x) => x === 0);
}

function inDescription(path: Path): boolean {
  return path.includes(-2);
}

export function handleEditorKeyDown(event: KeyEventLike, ctx: EditorContext): void {
  const selection = ctx.selection;
  if (!selection) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const mod = event.metaKey || event.ctrlKey;

  if (key === "Backspace" && !event.isComposing && !ctx.composing && atDocumentStart(selection)) {
    // The browser sends no deletion input at the very start of the page.
    const edit = deleteBackward(ctx.doc, selection);
    if (edit.doc !== ctx.doc) {
      event.preventDefault();
      update(ctx, edit);
    }
    return;
  }
  if (mod && MARK_KEYS[key]) {
    event.preventDefault();
    update(ctx, toggleMark(ctx.doc, selection, MARK_KEYS[key]!));
    return;
  }
  if (mod && key === "z" && !event.shiftKey) {
    event.preventDefault();
    ctx.dispatch({ type: "UNDO" });
    return;
  }
  if (mod && ((key === "z" && event.shiftKey) || key === "y")) {
    event.preventDefault();
    ctx.dispatch({ type: "REDO" });
    return;
  }
  if (key !== "Tab") return;

  const at = selection.anchor;
  const block: Block | undefined = ctx.doc.blocks[at.blockIndex];
  if (block?.type === "code-block") {
    event.preventDefault();
    return;
  }
  if (block?.type === "list" && at.path.length > 0) {
    event.preventDefault();
    if (inDescription(at.path)) {
      if (event.shiftKey) update(ctx, descriptionToParagraph(ctx.doc, selection));
      return;
    }
    update(ctx, event.shiftKey ? outdentListItem(ctx.doc, selection) : indentListItem(ctx.doc, selection));
    return;
  }
  if (block?.type === "paragraph" && isCollapsed(selection) && !event.shiftKey) {
    const edit = paragraphToDescription(ctx.doc, selection);
    if (edit.doc !== ctx.doc) {
      event.preventDefault();
      update(ctx, edit);
    }
  }
  // Otherwise Tab keeps its browser meaning (focus moves on).
}

/** The text committed at the end of a composition: inserted once, no undo step of its own, no input rules. */
export function handleCompositionEnd(data: string | null, ctx: EditorContext): void {
  if (!data || !ctx.selection) return;
  update(ctx, insertText(ctx.doc, ctx.selection, data), false);
}

const MARKDOWN_START = /(?:^|\n)\s*(?:#{1,6}\s|[-*+]\s|\d+\.\s|>\s|```|---|\*\*|__|\|[^\n]+\|)/;

/** Whether pasted text is read as blocks rather than inserted as it is. */
export function looksLikeMarkdown(text: string): boolean {
  return MARKDOWN_START.test(text);
}

/** The caret's place in a block: its first run where it has one. */
function firstCaretPath(block: Block): Path {
  if (block.type === "list") return [0];
  if (block.type === "table") return block.headers.length > 0 ? [-1, 0] : [];
  if (block.type === "blockquote" && block.children[0]?.type === "paragraph") return [0];
  return [];
}

export function handlePaste(event: PasteEventLike, ctx: EditorContext): void {
  const selection = ctx.selection;
  const data = event.clipboardData;
  if (!selection || !data) return;
  if (data.files.length > 0) {
    event.preventDefault();
    for (let i = 0; i < data.files.length; i++) ctx.insertImageFile?.(data.files[i]);
    return;
  }
  const text = data.getData("text/plain");
  if (!text) return;
  event.preventDefault();
  let edit: Edit = isCollapsed(selection) ? { doc: ctx.doc, selection } : deleteSelection(ctx.doc, selection);
  if (looksLikeMarkdown(text)) {
    const blocks = parseBlocks(text);
    const b = edit.selection.anchor.blockIndex;
    const here = edit.doc.blocks[b];
    const replace = here?.type === "paragraph" && inlineLength(here.children) === 0;
    const at = replace ? b : b + 1;
    const doc = { blocks: [...edit.doc.blocks.slice(0, at), ...blocks, ...edit.doc.blocks.slice(b + 1)] };
    const last = at + blocks.length - 1;
    edit = { doc, selection: collapsedAt(last, 0, firstCaretPath(blocks[blocks.length - 1]!)) };
  } else {
    edit = insertText(edit.doc, edit.selection, text.replace(/\r\n/g, "\n"));
  }
  update(ctx, edit);
}
