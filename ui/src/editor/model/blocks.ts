// Block constructors and the questions every operation asks about a block.

import { emptyRun } from "./inline";
import type { Block, InlineRun, ParagraphBlock, TextBlock } from "./types";

export function paragraph(children: InlineRun): ParagraphBlock {
  return { type: "paragraph", children };
}

export function emptyParagraph(): ParagraphBlock {
  return paragraph(emptyRun());
}

export function isTextBlock(block: Block | undefined): block is TextBlock {
  return block !== undefined && (block.type === "paragraph" || block.type === "heading" || block.type === "todo");
}

/** The run of a text block; null for every other block type. */
export function inlineChildren(block: Block | undefined): InlineRun | null {
  return isTextBlock(block) ? block.children : null;
}

export function withChildren<B extends TextBlock>(block: B, children: InlineRun): B {
  return { ...block, children };
}
