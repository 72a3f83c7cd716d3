// The editor's state and its reducer: the only way the state changes. The
// reducer is pure (the editor runs it twice per dispatch, once for a current
// copy and once for rendering) and returns the same record when nothing
// changes.

import { emptyParagraph } from "../model/blocks";
import type { Block, EditorDoc, EditorPosition, EditorSelection } from "../model/types";

/**
 * One step of the history: the document it goes back (or forward) to, written as the blocks that
 * differ from the document it is taken from. Blocks [start, start + count) of that document are
 * replaced by `blocks`. A keystroke changes one block: the step holds that block, where a copy of
 * the document would hold the list of every block of the page, a hundred times over.
 */
export interface HistoryEntry {
  readonly start: number;
  readonly count: number;
  readonly blocks: readonly Block[];
  readonly selection: EditorSelection | null;
}

export interface History {
  readonly undoStack: readonly HistoryEntry[];
  readonly redoStack: readonly HistoryEntry[];
}

export interface EditorState {
  readonly doc: EditorDoc;
  readonly selection: EditorSelection | null;
  readonly history: History;
}

export const HISTORY_LIMIT = 100;

export type EditorAction =
  | { readonly type: "SET_DOC"; readonly doc: EditorDoc; readonly selection?: EditorSelection | null }
  | { readonly type: "SET_SELECTION"; readonly selection: EditorSelection | null }
  | { readonly type: "UPDATE"; readonly doc: EditorDoc; readonly selection: EditorSelection | null; readonly pushHistory?: boolean }
  | { readonly type: "UNDO" }
  | { readonly type: "REDO" };

/** The step that takes `from` to `to`, with `selection`: the blocks between their common ends. */
export function stepTo(from: EditorDoc, to: EditorDoc, selection: EditorSelection | null): HistoryEntry {
  const a = from.blocks;
  const b = to.blocks;
  const most = Math.min(a.length, b.length);
  let head = 0;
  while (head < most && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < most - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { start: head, count: a.length - head - tail, blocks: b.slice(head, b.length - tail), selection };
}

/** The document a step taken from `doc` leads to. */
export function applyStep(doc: EditorDoc, step: HistoryEntry): EditorDoc {
  const { start, count, blocks } = step;
  return { blocks: [...doc.blocks.slice(0, start), ...blocks, ...doc.blocks.slice(start + count)] };
}

// Each step is taken from the document of the state above it: the top one from the current
// document. A change kept out of the history moves the documents the tops are taken from, so
// they are written again from the new one, still leading where they led.
function rebase(stack: readonly HistoryEntry[], from: EditorDoc, to: EditorDoc): readonly HistoryEntry[] {
  const top = stack[stack.length - 1];
  if (!top || from === to) return stack;
  return [...stack.slice(0, -1), stepTo(to, applyStep(from, top), top.selection)];
}

const EMPTY_HISTORY: History = { undoStack: [], redoStack: [] };

export const initialEditorState: EditorState = {
  doc: { blocks: [emptyParagraph()] },
  selection: null,
  history: EMPTY_HISTORY,
};

/**
 * Merges each top-level list into a directly preceding list of the same kind
 * and remaps the selection. Returns the same records when nothing merges.
 */
export function mergeAdjacentLists(
  doc: EditorDoc,
  selection: EditorSelection | null,
): { doc: EditorDoc; selection: EditorSelection | null } {
  const mergesAt = (b: Block, i: number) => {
    const prev = doc.blocks[i - 1];
    return b.type === "list" && prev?.type === "list" && prev.ordered === b.ordered;
  };
  // Runs on every edit: a page with nothing to merge is only looked at, not copied.
  if (!doc.blocks.some(mergesAt)) return { doc, selection };
  const blocks = [...doc.blocks];
  const out: typeof blocks = [];
  const newIndex: number[] = [];
  const itemsBefore: number[] = [];
  let merged = false;
  blocks.forEach((block) => {
    const prev = out[out.length - 1];
    if (block.type === "list" && prev?.type === "list" && prev.ordered === block.ordered) {
      newIndex.push(out.length - 1);
      itemsBefore.push(prev.items.length);
      out[out.length - 1] = { ...prev, items: [...prev.items, ...block.items] };
      merged = true;
    } else {
      newIndex.push(out.length);
      itemsBefore.push(0);
      out.push(block);
    }
  });
  if (!merged) return { doc, selection };
  const remap = (p: EditorPosition): EditorPosition => {
    const index = newIndex[p.blockIndex];
    if (index === undefined) return p;
    const shift = itemsBefore[p.blockIndex]!;
    const path = shift > 0 && p.path.length > 0 ? [p.path[0]! + shift, ...p.path.slice(1)] : p.path;
    return { blockIndex: index, offset: p.offset, path };
  };
  return {
    doc: { blocks: out },
    selection: selection && { anchor: remap(selection.anchor), focus: remap(selection.focus) },
  };
}

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case "SET_DOC": {
      const selection = "selection" in action ? (action.selection ?? null) : state.selection;
      const m = mergeAdjacentLists(action.doc, selection);
      return { doc: m.doc, selection: m.selection, history: EMPTY_HISTORY };
    }
    case "SET_SELECTION":
      return { ...state, selection: action.selection };
    case "UPDATE": {
      const m = mergeAdjacentLists(action.doc, action.selection);
      if (action.pushHistory === false) {
        const { undoStack, redoStack } = state.history;
        const history = { undoStack: rebase(undoStack, state.doc, m.doc), redoStack: rebase(redoStack, state.doc, m.doc) };
        return { doc: m.doc, selection: m.selection, history };
      }
      const entry = stepTo(m.doc, state.doc, state.selection);
      const undoStack = [...state.history.undoStack, entry].slice(-HISTORY_LIMIT);
      return { doc: m.doc, selection: m.selection, history: { undoStack, redoStack: [] } };
    }
    case "UNDO": {
      const { undoStack, redoStack } = state.history;
      const entry = undoStack[undoStack.length - 1];
      if (!entry) return state;
      const doc = applyStep(state.doc, entry);
      return {
        doc,
        selection: entry.selection,
        history: { undoStack: undoStack.slice(0, -1), redoStack: [...redoStack, stepTo(doc, state.doc, state.selection)] },
      };
    }
    case "REDO": {
      const { undoStack, redoStack } = state.history;
      const entry = redoStack[redoStack.length - 1];
      if (!entry) return state;
      const doc = applyStep(state.doc, entry);
      return {
        doc,
        selection: entry.selection,
        history: { undoStack: [...undoStack, stepTo(doc, state.doc, state.selection)], redoStack: redoStack.slice(0, -1) },
      };
    }
    default:
      return state;
  }
}
