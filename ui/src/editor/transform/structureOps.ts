// Enter (breakAtCaret), marks (toggleMark), list structure (indent, outdent,
// descriptions) and the text of a selection.

import { emptyParagraph, isTextBlock, paragraph } from "../model/blocks";
import { emptyRun, inlineLength, normalizeInline, rangeHasMark, setMarkInRange, sliceText, splitInline } from "../model/inline";
import {
  descriptionPath,
  insertListItemAfter,
  lastItemPath,
  listItemAt,
  listTargetAt,
  removeListItem,
  updateListItem,
  withDescriptions,
  withSublist,
} from "../model/list";
import { collapsedAt, isCollapsed, orderedRange, pathsEqual } from "../model/position";
import type { Block, EditorDoc, EditorSelection, InlineNode, ListBlock, ListItem, Mark, Path } from "../model/types";
import { type Edit, replaceBlock, replaceBlocks, runOf, unchanged } from "./runs";
import { deleteSelection } from "./textOps";

const part = (nodes: InlineNode[]) => normalizeInline(nodes);
const newItem = (children = emptyRun()): ListItem => ({ type: "list-item", children });

// ------------------------------------------------------------------- Enter

export function splitBlock(doc: EditorDoc, selection: EditorSelection): Edit {
  const edit = isCollapsed(selection) ? { doc, selection } : deleteSelection(doc, selection);
  const at = edit.selection.anchor;
  const b = at.blockIndex;
  const block = edit.doc.blocks[b];
  if (!isTextBlock(block)) return edit;
  if (block.type === "heading" && at.offset === 0) {
    return { doc: replaceBlocks(edit.doc, b, 0, [emptyParagraph()]), selection: collapsedAt(b + 1, 0) };
  }
  const [left, right] = splitInline(block.children, at.offset);
  return {
    doc: replaceBlocks(edit.doc, b, 1, [{ ...block, children: part(left) }, paragraph(part(right))]),
    selection: collapsedAt(b + 1, 0),
  };
}

export function splitDescription(doc: EditorDoc, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const list = doc.blocks[at.blockIndex];
  const target = list?.type === "list" ? listTargetAt(list, at.path) : null;
  if (list?.type !== "list" || !target?.description) return unchanged(doc, selection);
  const { itemPath, item } = target;
  const { index: d, block: desc } = target.description;
  const [left, right] = splitInline(desc.children, at.offset);
  const descriptions = [...item.descriptions!.slice(0, d), { ...desc, children: part(left) }, paragraph(part(right)), ...item.descriptions!.slice(d + 1)];
  return {
    doc: replaceBlock(doc, at.blockIndex, updateListItem(list, itemPath, (it) => withDescriptions(it, descriptions))),
    selection: collapsedAt(at.blockIndex, 0, descriptionPath(itemPath, d + 1)),
  };
}

function enterInList(doc: EditorDoc, list: ListBlock, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const b = at.blockIndex;
  const target = listTargetAt(list, at.path);
  if (!target) return unchanged(doc, selection);
  const { itemPath, item, description } = target;

  if (description) {
    if (inlineLength(description.block.children) > 0) return splitDescription(doc, selection);
    const rest = item.descriptions!.filter((_, j) => j !== description.index);
    const next = updateListItem(list, itemPath, (it) => withDescriptions(it, rest));
    return { doc: replaceBlocks(doc, b, 1, [next, emptyParagraph()]), selection: collapsedAt(b + 1, 0) };
  }

  // An empty item that holds descriptions or a sublist is split like any
  // other: removing it as an empty leaf would remove them with it.
  const emptyLeaf = inlineLength(item.children) === 0 && !item.descriptions && !item.sublist;
  if (!emptyLeaf) {
    const [left, right] = splitInline(item.children, at.offset);
    const kept = updateListItem(list, itemPath, (it) => ({ ...it, children: part(left) }));
    const next = insertListItemAfter(kept, itemPath, newItem(part(right)));
    const newPath = [...itemPath.slice(0, -1), itemPath[itemPath.length - 1]! + 1];
    return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, 0, newPath) };
  }
  if (itemPath.length === 1) {
    if (list.items.length === 1) return { doc: replaceBlock(doc, b, emptyParagraph()), selection: collapsedAt(b, 0) };
    return { doc: replaceBlocks(doc, b, 1, [removeListItem(list, itemPath), emptyParagraph()]), selection: collapsedAt(b + 1, 0) };
  }
  const parentPath = itemPath.slice(0, -1);
  const parent = listItemAt(list, parentPath)!;
  const sub = parent.sublist!;
  const remaining = sub.items.filter((_, j) => j !== itemPath[itemPath.length - 1]);
  const withoutItem = updateListItem(list, parentPath, (p) => withSublist(p, { ...sub, items: remaining }));
  const next = insertListItemAfter(withoutItem, parentPath, newItem());
  const newPath = [...parentPath.slice(0, -1), parentPath[parentPath.length - 1]! + 1];
  return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, 0, newPath) };
}

function enterInQuote(doc: EditorDoc, quote: Block & { type: "blockquote" }, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const b = at.blockIndex;
  const i = at.path[0];
  const child = i === undefined ? undefined : quote.children[i];
  if (child?.type === "paragraph") {
    if (inlineLength(child.children) === 0) {
      const children = quote.children.filter((_, j) => j !== i);
      if (children.length === 0) return { doc: replaceBlock(doc, b, emptyParagraph()), selection: collapsedAt(b, 0) };
      return { doc: replaceBlocks(doc, b, 1, [{ ...quote, children }, emptyParagraph()]), selection: collapsedAt(b + 1, 0) };
    }
    const [left, right] = splitInline(child.children, at.offset);
    const children = [...quote.children.slice(0, i), { ...child, children: part(left) }, paragraph(part(right)), ...quote.children.slice(i! + 1)];
    return { doc: replaceBlock(doc, b, { ...quote, children }), selection: collapsedAt(b, 0, [i! + 1]) };
  }
  const only = quote.children.length === 1 ? quote.children[0] : undefined;
  if (only?.type === "paragraph" && inlineLength(only.children) === 0) {
    return { doc: replaceBlock(doc, b, emptyParagraph()), selection: collapsedAt(b, 0) };
  }
  return unchanged(doc, selection);
}

/** Text of the paragraph's text nodes when it holds nothing else (no link). */
function onlyText(block: Block): string | null {
  if (block.type !== "paragraph" || block.children.some((n) => n.type !== "text")) return null;
  return block.children.map((n) => (n.type === "text" ? n.text : "")).join("");
}

export function breakAtCaret(doc: EditorDoc, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const b = at.blockIndex;
  const block = doc.blocks[b];
  if (!block) return unchanged(doc, selection);
  if (block.type === "paragraph" && isCollapsed(selection)) {
    const text = onlyText(block);
    const fence = text === null ? null : /^```([A-Za-z0-9_]*)$/.exec(text);
    if (fence) return { doc: replaceBlock(doc, b, { type: "code-block", language: fence[1]!, code: "" }), selection: collapsedAt(b, 0) };
    const t = text?.trim();
    if (t === "---" || t === "***" || t === "___") {
      return { doc: replaceBlocks(doc, b, 1, [{ type: "divider" }, emptyParagraph()]), selection: collapsedAt(b + 1, 0) };
    }
  }
  if (block.type === "list" && at.path.length > 0) return enterInList(doc, block, selection);
  if (block.type === "todo") {
    if (inlineLength(block.children) === 0) return { doc: replaceBlock(doc, b, emptyParagraph()), selection: collapsedAt(b, 0) };
    const [left, right] = splitInline(block.children, at.offset);
    return {
      doc: replaceBlocks(doc, b, 1, [{ ...block, children: part(left) }, { type: "todo", checked: false, children: part(right) }]),
      selection: collapsedAt(b + 1, 0),
    };
  }
  if (block.type === "blockquote") return enterInQuote(doc, block, selection);
  return splitBlock(doc, selection);
}

// ------------------------------------------------------------------- marks

export function toggleMark(doc: EditorDoc, selection: EditorSelection, mark: Mark): Edit {
  const { anchor, focus } = selection;
  const block = doc.blocks[anchor.blockIndex];
  if (isCollapsed(selection) || anchor.blockIndex !== focus.blockIndex || !isTextBlock(block)) return unchanged(doc, selection);
  const from = Math.min(anchor.offset, focus.offset);
  const to = Math.max(anchor.offset, focus.offset);
  const has = rangeHasMark(block.children, from, to, mark);
  return { doc: replaceBlock(doc, anchor.blockIndex, { ...block, children: setMarkInRange(block.children, from, to, mark, !has) }), selection };
}

// ------------------------------------------------------------ list structure

function listAndItem(doc: EditorDoc, selection: EditorSelection): { list: ListBlock; path: Path; item: ListItem } | null {
  const at = selection.anchor;
  const list = doc.blocks[at.blockIndex];
  if (list?.type !== "list" || at.path.includes(-2)) return null;
  const item = listItemAt(list, at.path);
  return item ? { list, path: at.path, item } : null;
}

function appendToSublist(item: ListItem, moved: ListItem, ordered: boolean): ListItem {
  const sublist = item.sublist ?? { type: "list" as const, ordered, items: [] };
  return { ...item, sublist: { ...sublist, items: [...sublist.items, moved] } };
}

export function indentListItem(doc: EditorDoc, selection: EditorSelection): Edit {
  const found = listAndItem(doc, selection);
  if (!found) return unchanged(doc, selection);
  const { list, path, item } = found;
  const b = selection.anchor.blockIndex;
  const offset = selection.anchor.offset;
  const index = path[path.length - 1]!;
  if (index > 0) {
    const siblingPath = [...path.slice(0, -1), index - 1];
    const sibling = listItemAt(list, siblingPath)!;
    const newIndex = sibling.sublist?.items.length ?? 0;
    const next = updateListItem(removeListItem(list, path), siblingPath, (s) => appendToSublist(s, item, list.ordered));
    return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, offset, [...siblingPath, newIndex]) };
  }
  const prev = doc.blocks[b - 1];
  if (path.length !== 1 || prev?.type !== "list" || prev.items.length === 0) return unchanged(doc, selection);
  const last = prev.items.length - 1;
  const newIndex = prev.items[last]!.sublist?.items.length ?? 0;
  const grown = updateListItem(prev, [last], (s) => appendToSublist(s, item, prev.ordered));
  const rest = removeListItem(list, path);
  const blocks = rest.items.length > 0 ? [grown, rest] : [grown];
  return { doc: replaceBlocks(doc, b - 1, 2, blocks), selection: collapsedAt(b - 1, offset, [last, newIndex]) };
}

export function outdentListItem(doc: EditorDoc, selection: EditorSelection): Edit {
  const found = listAndItem(doc, selection);
  if (!found || found.path.length < 2) return unchanged(doc, selection);
  const { list, path, item } = found;
  const b = selection.anchor.blockIndex;
  const parentPath = path.slice(0, -1);
  const parent = listItemAt(list, parentPath)!;
  const sub = parent.sublist!;
  const index = path[path.length - 1]!;
  const following = sub.items.slice(index + 1);
  const ownItems = [...(item.sublist?.items ?? []), ...following];
  const moved = withSublist(item, { type: "list", ordered: item.sublist?.ordered ?? sub.ordered, ...(item.sublist ?? {}), items: ownItems });
  const withoutTail = updateListItem(list, parentPath, (p) => withSublist(p, { ...sub, items: sub.items.slice(0, index) }));
  const next = insertListItemAfter(withoutTail, parentPath, moved);
  const newPath = [...parentPath.slice(0, -1), parentPath[parentPath.length - 1]! + 1];
  return { doc: replaceBlock(doc, b, next), selection: collapsedAt(b, selection.anchor.offset, newPath) };
}

export function paragraphToDescription(doc: EditorDoc, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const b = at.blockIndex;
  const block = doc.blocks[b];
  const prev = doc.blocks[b - 1];
  if (!isCollapsed(selection) || block?.type !== "paragraph" || prev?.type !== "list" || prev.items.length === 0) return unchanged(doc, selection);
  const itemPath = lastItemPath(prev);
  const count = listItemAt(prev, itemPath)!.descriptions?.length ?? 0;
  const next = updateListItem(prev, itemPath, (it) => withDescriptions(it, [...(it.descriptions ?? []), block]));
  return { doc: replaceBlocks(doc, b - 1, 2, [next]), selection: collapsedAt(b - 1, at.offset, descriptionPath(itemPath, count)) };
}

export function descriptionToParagraph(doc: EditorDoc, selection: EditorSelection): Edit {
  const at = selection.anchor;
  const b = at.blockIndex;
  const list = doc.blocks[b];
  const target = list?.type === "list" ? listTargetAt(list, at.path) : null;
  if (list?.type !== "list" || !target?.description) return unchanged(doc, selection);
  const { itemPath, description } = target;
  const next = updateListItem(list, itemPath, (it) => withDescriptions(it, it.descriptions!.filter((_, j) => j !== description.index)));
  return { doc: replaceBlocks(doc, b, 1, [next, description.block]), selection: collapsedAt(b + 1, at.offset) };
}

// ------------------------------------------------------------ selected text

function blockText(block: Block | undefined): string {
  if (isTextBlock(block)) return sliceText(block.children, 0, Infinity);
  if (block?.type === "code-block") return block.code;
  return "";
}

export function selectedText(doc: EditorDoc, selection: EditorSelection): string {
  if (isCollapsed(selection)) return "";
  const [start, end] = orderedRange(selection);
  if (start.blockIndex === end.blockIndex) {
    const block = doc.blocks[start.blockIndex];
    if (!isTextBlock(block) && !pathsEqual(start.path, end.path)) return "";
    const run = runOf(block, start.path);
    return run === null ? "" : sliceText(run, start.offset, end.offset);
  }
  const startRun = runOf(doc.blocks[start.blockIndex], start.path);
  const endRun = runOf(doc.blocks[end.blockIndex], end.path);
  const pieces = [startRun === null ? "" : sliceText(startRun, start.offset, Infinity)];
  for (let i = start.blockIndex + 1; i < end.blockIndex; i++) pieces.push(blockText(doc.blocks[i]));
  pieces.push(endRun === null ? "" : sliceText(endRun, 0, end.offset));
  return pieces.join("\n");
}
