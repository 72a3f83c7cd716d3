// Paths into lists: an item path is the item's index in the block's items, then
// its index in each sublist on the way down; a description adds
// DESCRIPTION_MARKER and the description's index.

import type { InlineRun, ListBlock, ListItem, ParagraphBlock, Path } from "./types";
import { DESCRIPTION_MARKER } from "./types";

export function listItemAt(list: ListBlock, path: Path): ListItem | null {
  if (path.length === 0) return null;
  let items = list.items;
  let item: ListItem | undefined;
  for (let depth = 0; depth < path.length; depth++) {
    item = items[path[depth]!];
    if (item === undefined) return null;
    if (depth < path.length - 1) {
      if (!item.sublist) return null;
      items = item.sublist.items;
    }
  }
  return item ?? null;
}

function replaceAt<T>(xs: readonly T[], i: number, x: T): T[] {
  const out = xs.slice();
  out[i] = x;
  return out;
}

export function updateListItem(list: ListBlock, path: Path, change: (item: ListItem) => ListItem): ListBlock {
  if (path.length === 0) return list;
  const [head, ...rest] = path;
  const item = list.items[head!];
  if (item === undefined) return list;
  if (rest.length === 0) return { ...list, items: replaceAt(list.items, head!, change(item)) };
  if (!item.sublist) return list;
  const sublist = updateListItem(item.sublist, rest, change);
  if (sublist === item.sublist) return list;
  return { ...list, items: replaceAt(list.items, head!, { ...item, sublist }) };
}

/** Applies `change` to the items list at the level the path's last index points into. */
function updateSiblings(list: ListBlock, path: Path, change: (items: readonly ListItem[]) => ListItem[]): ListBlock {
  if (path.length === 0) return list;
  if (path.length === 1) return { ...list, items: change(list.items) };
  const parentPath = path.slice(0, -1);
  const parent = listItemAt(list, parentPath);
  if (!parent || !parent.sublist) return list;
  const sublist = parent.sublist;
  return updateListItem(list, parentPath, (p) => ({ ...p, sublist: { ...sublist, items: change(sublist.items) } }));
}

export function insertListItemAfter(list: ListBlock, path: Path, item: ListItem): ListBlock {
  const i = path[path.length - 1]!;
  return updateSiblings(list, path, (items) => [...items.slice(0, i + 1), item, ...items.slice(i + 1)]);
}

export function removeListItem(list: ListBlock, path: Path): ListBlock {
  const i = path[path.length - 1]!;
  return updateSiblings(list, path, (items) => items.filter((_, j) => j !== i));
}

/** The visually last item: the last item, descending while its sublist has items. */
export function lastItemPath(list: ListBlock): Path {
  const path: number[] = [];
  let items = list.items;
  while (items.length > 0) {
    path.push(items.length - 1);
    const sub = items[items.length - 1]!.sublist;
    if (!sub || sub.items.length === 0) break;
    items = sub.items;
  }
  return path;
}

export interface SplitPath {
  readonly itemPath: Path;
  readonly descriptionIndex: number | null;
}

export function splitItemPath(path: Path): SplitPath {
  const k = path.indexOf(DESCRIPTION_MARKER);
  if (k < 0) return { itemPath: path, descriptionIndex: null };
  const d = path[k + 1];
  return { itemPath: path.slice(0, k), descriptionIndex: d === undefined ? null : d };
}

export function descriptionPath(itemPath: Path, index: number): Path {
  return [...itemPath, DESCRIPTION_MARKER, index];
}

export interface ListTarget {
  readonly itemPath: Path;
  readonly item: ListItem;
  /** The description the path names, with its index; null for the item's own text. */
  readonly description: { readonly index: number; readonly block: ParagraphBlock } | null;
}

/** The item (and description) a path names; null when either does not exist. */
export function listTargetAt(list: ListBlock, path: Path): ListTarget | null {
  const { itemPath, descriptionIndex } = splitItemPath(path);
  const item = listItemAt(list, itemPath);
  if (!item) return null;
  if (descriptionIndex === null) return { itemPath, item, description: null };
  const block = item.descriptions?.[descriptionIndex];
  return block ? { itemPath, item, description: { index: descriptionIndex, block } } : null;
}

export function inlineAtPath(list: ListBlock, path: Path): InlineRun | null {
  const { itemPath, descriptionIndex } = splitItemPath(path);
  const item = listItemAt(list, itemPath);
  if (!item) return null;
  if (descriptionIndex === null) return item.children;
  const d = item.descriptions?.[descriptionIndex];
  return d ? d.children : null;
}

export function updateInlineAtPath(list: ListBlock, path: Path, change: (run: InlineRun) => InlineRun): ListBlock {
  const { itemPath, descriptionIndex } = splitItemPath(path);
  if (descriptionIndex === null) return updateListItem(list, itemPath, (item) => ({ ...item, children: change(item.children) }));
  const item = listItemAt(list, itemPath);
  const d = item?.descriptions?.[descriptionIndex];
  if (!item || !d) return list;
  const descriptions = replaceAt(item.descriptions!, descriptionIndex, { ...d, children: change(d.children) });
  return updateListItem(list, itemPath, (it) => ({ ...it, descriptions }));
}

/** The item with `descriptions` set, or removed when the list is empty. */
export function withDescriptions(item: ListItem, descriptions: readonly ParagraphBlock[]): ListItem {
  if (descriptions.length > 0) return { ...item, descriptions };
  const { descriptions: _dropped, ...rest } = item;
  return rest;
}

/** The item with `sublist` set, or removed when it has no items. */
export function withSublist(item: ListItem, sublist: ListBlock | undefined): ListItem {
  if (sublist && sublist.items.length > 0) return { ...item, sublist };
  const { sublist: _dropped, ...rest } = item;
  return rest;
}
