// Cutting a block at a position: keeping what lies before it, or what lies
// from it on, in the order the block shows its runs (a list item's text, its
// descriptions, then its sublist). Used when a selection spans blocks: the
// first block keeps what precedes the selection, the last what follows it,
// and nothing outside the selection is removed.

import { isTextBlock } from "../model/blocks";
import { deleteInlineRange, emptyRun, inlineLength } from "../model/inline";
import { splitItemPath, withDescriptions, withSublist } from "../model/list";
import type { Block, EditorPosition, InlineRun, ListBlock, ListItem, Path } from "../model/types";
import { HEADER_ROW } from "../model/types";
import { runOf } from "./runs";

const before = (run: InlineRun, offset: number) => deleteInlineRange(run, offset, inlineLength(run));
const from = (run: InlineRun, offset: number) => deleteInlineRange(run, 0, offset);

function itemsBefore(items: readonly ListItem[], itemPath: Path, desc: number | null, offset: number): ListItem[] {
  const i = itemPath[0]!;
  const item = items[i]!;
  let kept: ListItem;
  if (itemPath.length > 1) {
    const sub = item.sublist!;
    kept = { ...item, sublist: { ...sub, items: itemsBefore(sub.items, itemPath.slice(1), desc, offset) } };
  } else if (desc === null) {
    kept = withSublist(withDescriptions({ ...item, children: before(item.children, offset) }, []), undefined);
  } else {
    const descriptions = item.descriptions!.slice(0, desc + 1).map((d, j) => (j === desc ? { ...d, children: before(d.children, offset) } : d));
    kept = withSublist(withDescriptions(item, descriptions), undefined);
  }
  return [...items.slice(0, i), kept];
}

function itemsFrom(items: readonly ListItem[], itemPath: Path, desc: number | null, offset: number): ListItem[] {
  const i = itemPath[0]!;
  const item = items[i]!;
  let kept: ListItem;
  if (itemPath.length > 1) {
    // An ancestor's own text and descriptions come before the position; it
    // stays, empty, to hold the sublist that does not.
    const sub = item.sublist!;
    kept = withDescriptions({ ...item, children: emptyRun(), sublist: { ...sub, items: itemsFrom(sub.items, itemPath.slice(1), desc, offset) } }, []);
  } else if (desc === null) {
    kept = { ...item, children: from(item.children, offset) };
  } else {
    const descriptions = item.descriptions!.slice(desc).map((d, j) => (j === 0 ? { ...d, children: from(d.children, offset) } : d));
    kept = withDescriptions({ ...item, children: emptyRun() }, descriptions);
  }
  return [kept, ...items.slice(i + 1)];
}

type Cut = "before" | "from";

function cutList(list: ListBlock, path: Path, offset: number, cut: Cut): ListBlock {
  const { itemPath, descriptionIndex } = splitItemPath(path);
  const items = cut === "before" ? itemsBefore(list.items, itemPath, descriptionIndex, offset) : itemsFrom(list.items, itemPath, descriptionIndex, offset);
  return { ...list, items };
}

/** Table cells in reading order: the header row, then the body rows. */
function cutTable(block: Block & { type: "table" }, path: Path, offset: number, cut: Cut): Block {
  const [row, col] = path as [number, number];
  const order = (r: number, c: number) => (r === HEADER_ROW ? -1 : r) * 1e6 + c;
  const here = order(row, col);
  const cell = (run: InlineRun, r: number, c: number) => {
    const o = order(r, c);
    if (o === here) return cut === "before" ? before(run, offset) : from(run, offset);
    const selected = cut === "before" ? o > here : o < here;
    return selected ? emptyRun() : run;
  };
  return {
    ...block,
    headers: block.headers.map((run, c) => cell(run, HEADER_ROW, c)),
    rows: block.rows.map((cells, r) => cells.map((run, c) => cell(run, r, c))),
  };
}

/**
 * The part of a block before (cut "before") or from (cut "from") a position.
 * A block whose position names no run of it is kept whole.
 */
export function cutBlock(block: Block, pos: EditorPosition, cut: Cut): Block {
  if (isTextBlock(block)) return { ...block, children: cut === "before" ? before(block.children, pos.offset) : from(block.children, pos.offset) };
  if (runOf(block, pos.path) === null && block.type !== "blockquote") return block;
  switch (block.type) {
    case "list":
      return cutList(block, pos.path, pos.offset, cut);
    case "table":
      return cutTable(block, pos.path, pos.offset, cut);
    case "blockquote": {
      const i = pos.path[0];
      const child = i === undefined ? undefined : block.children[i];
      if (child === undefined) return block;
      const cutChild = child.type === "paragraph" ? cutBlock(child, { ...pos, path: [] }, cut) : child;
      const children = cut === "before" ? [...block.children.slice(0, i!), cutChild] : [cutChild, ...block.children.slice(i! + 1)];
      return { ...block, children };
    }
    default:
      return block;
  }
}
