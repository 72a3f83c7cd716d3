// Finding the inline run a position names, and putting a changed one back.

import { isTextBlock } from "../model/blocks";
import { inlineAtPath, updateInlineAtPath } from "../model/list";
import { tableCellAt, updateTableCell } from "../model/table";
import type { Block, EditorDoc, EditorSelection, InlineRun, Path } from "../model/types";

export interface Edit {
  readonly doc: EditorDoc;
  readonly selection: EditorSelection;
}

export const unchanged = (doc: EditorDoc, selection: EditorSelection): Edit => ({ doc, selection });

/**
 * The run of a block that a path names: a text block's own run (the path is
 * not looked at), a list item's text or description, a quote's paragraph
 * child, a table cell. Null when the path names nothing.
 */
export function runOf(block: Block | undefined, path: Path): InlineRun | null {
  if (!block) return null;
  if (isTextBlock(block)) return block.children;
  if (path.length === 0) return null;
  switch (block.type) {
    case "list":
      return inlineAtPath(block, path);
    case "blockquote": {
      const child = block.children[path[0]!];
      return child?.type === "paragraph" ? child.children : null;
    }
    case "table":
      return path.length === 2 ? tableCellAt(block, path) : null;
    default:
      return null;
  }
}

/** The block with the named run replaced; call only where `runOf` found one. */
export function withRun(block: Block, path: Path, run: InlineRun): Block {
  if (isTextBlock(block)) return { ...block, children: run };
  switch (block.type) {
    case "list":
      return updateInlineAtPath(block, path, () => run);
    case "blockquote": {
      const i = path[0]!;
      // Changed records are copied with their own fields (and whatever else a
      // view keeps on them), never built afresh.
      return { ...block, children: block.children.map((c, j) => (j === i && c.type === "paragraph" ? { ...c, children: run } : c)) };
    }
    case "table":
      return updateTableCell(block, path, () => run) ?? block;
    default:
      return block;
  }
}

export function replaceBlocks(doc: EditorDoc, index: number, count: number, blocks: readonly Block[]): EditorDoc {
  if (count !== blocks.length || index < 0 || index + count > doc.blocks.length) {
    return { blocks: [...doc.blocks.slice(0, index), ...blocks, ...doc.blocks.slice(index + count)] };
  }
  // Typing replaces one block by its edited copy: one copy of a long page's list, not four.
  const next = doc.blocks.slice();
  blocks.forEach((block, i) => (next[index + i] = block));
  return { blocks: next };
}

export function replaceBlock(doc: EditorDoc, index: number, block: Block): EditorDoc {
  return replaceBlocks(doc, index, 1, [block]);
}
