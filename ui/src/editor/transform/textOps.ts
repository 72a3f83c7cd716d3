// Typing and deleting: insertText, deleteSelection, deleteBackward,
// deleteForward, deleteToLineStart. Each is a pure function of a document and
// a selection; a position that names nothing leaves both unchanged.

import { isTextBlock, paragraph } from "../model/blocks";
import { concatInline, deleteInlineRange, emptyRun, inlineLength, insertInline, splitInline, unitAfter, unitBefore } from "../model/inline";
import {
  descriptionPath,
  lastItemPath,
  listItemAt,
  listTargetAt,
  removeListItem,
  updateListItem,
  withDescriptions,
} from "../model/list";
import { collapsedAt, isCollapsed, orderedRange, pathsEqual } from "../model/position";
import type { Block, EditorDoc, EditorPosition, EditorSelection, InlineRun, ListBlock, ListItem } from "../model/types";
import { cutBlock } from "./partial";
import { type Edit, replaceBlock, replaceBlocks, runOf, unchanged, withRun } from "./runs";

export function insertText(doc: EditorDoc, selection: EditorSelection, text: string): Edit {
  let edit: Edit = { doc, selection };
  if (!isCollapsed(selection)) edit = deleteSelection(doc, selection);
  const at = edit.selection.anchor;
  const block = edit.doc.blocks[at.blockIndex];
  const run = runOf(block, at.path);
  if (!block || run === null) return edit;
  return {
    doc: replaceBlock(edit.doc, at.blockIndex, withRun(block, at.path, insertInline(run, at.offset, text))),
    selection: collapsedAt(at.blockIndex, at.offset + text.length, at.path),
  };
}

/** Deletes [from, to) in the run at a position; null when the position names no run. */
function deleteInRun(doc: EditorDoc, at: EditorPosition, from: number, to: number): EditorDoc | null {
  const block = doc.blocks[at.blockIndex];
  const run = runOf(block, at.path);
  if (!block || run === null) return null;
  return replaceBlock(doc, at.blockIndex, withRun(block, at.path, deleteInlineRange(run, from, to)));
}

export function deleteSelection(doc: EditorDoc, selection: EditorSelection): Edit {
  const [start, end] = orderedRange(selection);
  const b = start.blockIndex;
  if (b === end.blockIndex) {
    const block = doc.blocks[b];
    if (isTextBlock(block)) return { doc: deleteInRun(doc, start, start.offset, end.offset)!, selection: collapsedAt(b, start.offset) };
    // Within one structured block only a range inside one run is removed;
    // across items or cells nothing is, and the caret collapses to the start.
    const next = pathsEqual(start.path, end.path) && start.path.length > 0 ? deleteInRun(doc, start, start.offset, end.offset) : null;
    if (next) return { doc: next, selection: collapsedAt(b, start.offset, start.path) };
    return { doc, selection: collapsedAt(b, start.offset) };
  }
  const first = doc.blocks[b];
  const last = doc.blocks[end.blockIndex];
  if (!first || !last) return unchanged(doc, selection);
  if (isTextBlock(first) && isTextBlock(last)) {
    const [left] = splitInline(first.children, start.offset);
    const [, right] = splitInline(last.children, end.offset);
    const merged = { ...first, children: concatInline(left.length > 0 ? left : emptyRun(), right) };
    return { doc: replaceBlocks(doc, b, end.blockIndex - b + 1, [merged]), selection: collapsedAt(b, start.offset) };
  }
  // Either end lies in a block with structure (a list, a quote, a table) or
  // without a run: each end keeps what lies outside the selection, the blocks
  // between go, and the two ends stay separate blocks.
  const kept = [cutBlock(first, start, "before"), cutBlock(last, end, "from")];
  return {
    doc: replaceBlocks(doc, b, end.blockIndex - b + 1, kept),
    selection: collapsedAt(b, start.offset, isTextBlock(first) ? [] : start.path),
  };
}

/** The unit before (or after) the caret deleted in its run; the caret moves to where it began. */
function deleteUnit(doc: EditorDoc, at: EditorPosition, run: InlineRun, direction: "back" | "forward", selection: EditorSelection): Edit {
  const unit = direction === "back" ? unitBefore(run, at.offset) : unitAfter(run, at.offset);
  if (!unit) return unchanged(doc, selection);
  const next = deleteInRun(doc, at, unit[0], unit[1])!;
  return { doc: next, selection: direction === "back" ? collapsedAt(at.blockIndex, unit[0], at.path) : selection };
}

/** A top-level item lifted out of its list: the items before, its text, descriptions and sublist as blocks, the items after. */
function liftTopItem(list: ListBlock, index: number): { blocks: Block[]; paragraphIndex: number } {
  const item = list.items[index]!;
  const blocks: Block[] = [];
  if (index > 0) blocks.push({ ...list, items: list.items.slice(0, index) });
  const paragraphIndex = blocks.length;
  blocks.push(...itemAsBlocks(item));
  if (index + 1 < list.items.length) blocks.push({ ...list, items: list.items.slice(index + 1) });
  return { blocks, paragraphIndex };
}

/** An item's text as a paragraph, then its descriptions, then its sublist as a list block. */
export function itemAsBlocks(item: ListItem): Block[] {
  return [paragraph(item.children), ...(item.descriptions ?? []), ...(item.sublist ? [item.sublist] : [])];
}

function backspaceInList(doc: EditorDoc, list: ListBlock, at: EditorPosition, selection: EditorSelection): Edit {
  const b = at.blockIndex;
  const target = listTargetAt(list, at.path);
  if (!target) return unchanged(doc, selection);
  const { itemPath, item, description } = target;

  if (description) {
    const { index, block: desc } = description;
    if (at.offset > 0) return deleteUnit(doc, at, desc.children, "back", selection);
    const rest = item.descriptions!.filter((_, j) => j !== index);
    if (index > 0) {
      const prev = item.descriptions![index - 1]!;
      const joined = { ...prev, children: concatInline(prev.children, desc.children) };
      const descriptions = rest.map((d, j) => (j === index - 1 ? joined : d));
      const next = updateListItem(list, itemPath, (it) => withDescriptions(it, descriptions));
      return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, inlineLength(prev.children), descriptionPath(itemPath, index - 1)) };
    }
    const next = updateListItem(list, itemPath, (it) => withDescriptions({ ...it, children: concatInline(it.children, desc.children) }, rest));
    return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, inlineLength(item.children), itemPath) };
  }

  if (at.offset > 0) return deleteUnit(doc, at, item.children, "back", selection);
  if (itemPath.length === 1) {
    const { blocks, paragraphIndex } = liftTopItem(list, itemPath[0]!);
    return { doc: replaceBlocks(doc, b, 1, blocks), selection: collapsedAt(b + paragraphIndex, 0) };
  }
  const index = itemPath[itemPath.length - 1]!;
  if (index === 0) return unchanged(doc, selection);
  const siblingPath = [...itemPath.slice(0, -1), index - 1];
  const sibling = listItemAt(list, siblingPath)!;
  // The merged item's own sublist joins the sibling's, so none of it is lost.
  const merged: ListItem = withDescriptions(
    {
      ...sibling,
      children: concatInline(sibling.children, item.children),
      ...(item.sublist
        ? { sublist: sibling.sublist ? { ...sibling.sublist, items: [...sibling.sublist.items, ...item.sublist.items] } : item.sublist }
        : {}),
    },
    [...(sibling.descriptions ?? []), ...(item.descriptions ?? [])],
  );
  const next = updateListItem(removeListItem(list, itemPath), siblingPath, () => merged);
  return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, inlineLength(sibling.children), siblingPath) };
}

/** Appends a run at the end of the previous block's last run, when that block has one to take it. */
function joinWithPrevious(doc: EditorDoc, b: number, run: InlineRun): Edit | null {
  const prev = doc.blocks[b - 1];
  if (!prev) return null;
  const removeThis = (replacement: Block) => replaceBlocks(doc, b - 1, 2, [replacement]);
  if (isTextBlock(prev)) {
    return { doc: removeThis({ ...prev, children: concatInline(prev.children, run) }), selection: collapsedAt(b - 1, inlineLength(prev.children)) };
  }
  if (prev.type === "list" && prev.items.length > 0) {
    const itemPath = lastItemPath(prev);
    const item = listItemAt(prev, itemPath)!;
    const d = item.descriptions ? item.descriptions.length - 1 : -1;
    const path = d >= 0 ? descriptionPath(itemPath, d) : itemPath;
    const target = runOf(prev, path)!;
    return { doc: removeThis(withRun(prev, path, concatInline(target, run))), selection: collapsedAt(b - 1, inlineLength(target), path) };
  }
  if (prev.type === "blockquote") {
    const last = prev.children.length - 1;
    const child = prev.children[last];
    if (child?.type !== "paragraph") return null;
    return { doc: removeThis(withRun(prev, [last], concatInline(child.children, run))), selection: collapsedAt(b - 1, inlineLength(child.children), [last]) };
  }
  if (prev.type === "divider" && inlineLength(run) === 0) {
    return { doc: replaceBlocks(doc, b - 1, 1, []), selection: collapsedAt(b - 1, 0) };
  }
  return null;
}

export function deleteBackward(doc: EditorDoc, selection: EditorSelection): Edit {
  if (!isCollapsed(selection)) return deleteSelection(doc, selection);
  const at = selection.anchor;
  const b = at.blockIndex;
  const block = doc.blocks[b];
  if (!block) return unchanged(doc, selection);

  if (block.type === "table" && at.path.length === 2) {
    const cell = runOf(block, at.path);
    if (cell === null || at.offset === 0) return unchanged(doc, selection);
    return deleteUnit(doc, at, cell, "back", selection);
  }
  if (block.type === "list" && at.path.length > 0) return backspaceInList(doc, block, at, selection);
  if (block.type === "blockquote" && at.path.length > 0 && block.children[at.path[0]!]?.type === "paragraph") {
    const i = at.path[0]!;
    const child = block.children[i]!;
    if (at.offset > 0) return deleteUnit(doc, at, runOf(block, at.path)!, "back", selection);
    const blocks: Block[] = [];
    if (i > 0) blocks.push({ ...block, children: block.children.slice(0, i) });
    const paragraphIndex = blocks.length;
    blocks.push(child);
    if (i + 1 < block.children.length) blocks.push({ ...block, children: block.children.slice(i + 1) });
    return { doc: replaceBlocks(doc, b, 1, blocks), selection: collapsedAt(b + paragraphIndex, 0) };
  }

  if (at.offset === 0) {
    if (block.type === "heading" || block.type === "todo") {
      return { doc: replaceBlock(doc, b, paragraph(block.children)), selection };
    }
    if (block.type === "list" && block.items.length === 1) {
      // The item's descriptions and sublist follow its text as blocks of their own.
      return { doc: replaceBlocks(doc, b, 1, itemAsBlocks(block.items[0]!)), selection };
    }
    if (block.type === "blockquote" && block.children.length > 0) {
      return { doc: replaceBlocks(doc, b, 1, block.children), selection: collapsedAt(b, 0) };
    }
    if (isTextBlock(block)) return joinWithPrevious(doc, b, block.children) ?? unchanged(doc, selection);
    return unchanged(doc, selection);
  }
  if (isTextBlock(block)) return deleteUnit(doc, at, block.children, "back", selection);
  return unchanged(doc, selection);
}

export function deleteForward(doc: EditorDoc, selection: EditorSelection): Edit {
  if (!isCollapsed(selection)) return deleteSelection(doc, selection);
  const at = selection.anchor;
  const b = at.blockIndex;
  const block = doc.blocks[b];
  if (!block) return unchanged(doc, selection);
  const inNestedRun = block.type === "table" ? at.path.length === 2 : (block.type === "list" || block.type === "blockquote") && at.path.length > 0;
  if (inNestedRun) {
    const run = runOf(block, at.path);
    if (run === null) return unchanged(doc, selection);
    if (at.offset < inlineLength(run)) return deleteUnit(doc, at, run, "forward", selection);
    if (block.type !== "blockquote") return unchanged(doc, selection);
    const i = at.path[0]!;
    const next = block.children[i + 1];
    if (next?.type !== "paragraph") return unchanged(doc, selection);
    const joined = withRun(block, [i], concatInline(run, next.children));
    const children = (joined as typeof block).children.filter((_, j) => j !== i + 1);
    return { doc: replaceBlock(doc, b, { ...block, children }), selection };
  }
  if (!isTextBlock(block)) return unchanged(doc, selection);
  if (at.offset < inlineLength(block.children)) return deleteUnit(doc, at, block.children, "forward", selection);
  const next = doc.blocks[b + 1];
  if (!isTextBlock(next)) return unchanged(doc, selection);
  return { doc: replaceBlocks(doc, b, 2, [{ ...block, children: concatInline(block.children, next.children) }]), selection };
}

export function deleteToLineStart(doc: EditorDoc, selection: EditorSelection): Edit {
  if (!isCollapsed(selection)) return unchanged(doc, selection);
  const at = selection.anchor;
  return deleteSelection(doc, { anchor: { blockIndex: at.blockIndex, offset: 0, path: [] }, focus: at });
}
