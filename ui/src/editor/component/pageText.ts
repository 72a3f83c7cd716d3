// The page text of a document: each block written and passed through the save pass once, then
// joined. The save pass reads line by line and no code fence crosses a block, so passing each
// block alone gives the text the whole page would; a keystroke then writes only its block.

import { fromEditorMarkdown } from "../dialect/passes";
import { serializeBlock } from "../dialect/serialize";
import { memoByIdentity } from "../model/memo";
import type { Block } from "../model/types";

const blockText = memoByIdentity((block: Block) => fromEditorMarkdown(serializeBlock(block)));

const SEPARATOR = "\n\n";

export function pageText(blocks: readonly Block[]): string {
  return blocks.map(blockText).join(SEPARATOR);
}

/**
 * The page text of one document as it is edited: each call keeps the text of the blocks in
 * front of and behind those that changed since the last call (compared by identity), so a
 * keystroke writes one block and joins three pieces instead of every block of the page.
 */
export function incrementalPageText(): (blocks: readonly Block[]) => string {
  let before: readonly Block[] = [];
  let lengths: number[] = [];
  let text = "";
  const startOf = (k: number) => {
    let at = 0;
    for (let j = 0; j < k; j++) at += lengths[j]! + SEPARATOR.length;
    return at;
  };
  return (blocks) => {
    const most = Math.min(blocks.length, before.length);
    let head = 0;
    while (head < most && blocks[head] === before[head]) head++;
    let tail = 0;
    while (tail < most - head && blocks[blocks.length - 1 - tail] === before[before.length - 1 - tail]) tail++;
    if (head === blocks.length && blocks.length === before.length) return text;
    const middle = blocks.slice(head, blocks.length - tail).map(blockText);
    const pieces = [
      ...(head > 0 ? [text.slice(0, startOf(head) - SEPARATOR.length)] : []),
      ...middle,
      ...(tail > 0 ? [text.slice(startOf(before.length - tail))] : []),
    ];
    // Joined with "+": engines keep the pieces as they are until the text is read, where a
    // join copies the whole page at once.
    text = pieces.reduce((all, piece, i) => (i === 0 ? piece : all + SEPARATOR + piece), "");
    lengths.splice(head, before.length - tail - head, ...middle.map((m) => m.length));
    before = blocks;
    return text;
  };
}

// A key pressed while a slice runs waits for it: the slice is kept well under a frame's spare time.
const WARM_SLICE_MS = 2;

/**
 * Writes the blocks' texts ahead, a millisecond or two per turn of the event loop, so that the
 * first save of a long page does not write the whole page at once. Returns a canceller.
 */
export function warmPageText(blocks: readonly Block[]): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const slice = () => {
    const until = performance.now() + WARM_SLICE_MS;
    while (next < blocks.length && performance.now() < until) blockText(blocks[next++]!);
    timer = next < blocks.length ? setTimeout(slice, 0) : undefined;
  };
  timer = setTimeout(slice, 0);
  return () => clearTimeout(timer);
}

// A page this long is shown from its head first (MarkdownEditor).
const LONG_PAGE_CHARS = 64 * 1024;
const HEAD_LINES = 300;
const HEAD_CHARS = 32 * 1024;

/** The first lines of a long page, enough for the first screen; null for a page read at once. */
export function pageHead(text: string): string | null {
  if (text.length <= LONG_PAGE_CHARS) return null;
  let end = 0;
  for (let line = 0; line < HEAD_LINES && end < HEAD_CHARS; line++) {
    const next = text.indexOf("\n", end);
    if (next < 0) return null;
    end = next + 1;
  }
  return text.slice(0, end);
}
