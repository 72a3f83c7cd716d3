// The page text of a document: each block written and passed through the save pass once, then
// joined. The save pass reads line by line and no code fence crosses a block, so passing each
// block alone gives the text the whole page would; a keystroke then writes only its block.

import { fromEditorMarkdown } from "../dialect/passes";
import { serializeBlock } from "../dialect/serialize";
import type { Block } from "../model/types";

const saved = new WeakMap<Block, string>();

function blockText(block: Block): string {
  let text = saved.get(block);
  if (text === undefined) {
    text = fromEditorMarkdown(serializeBlock(block));
    saved.set(block, text);
  }
  return text;
}

export function pageText(blocks: readonly Block[]): string {
  return blocks.map(blockText).join("\n\n");
}
