// Replacing one link of the document, as the link popover's edit does.

import { textNode } from "../model/inline";
import type { Block, EditorDoc, InlineNode, InlineRun, LinkNode, ListItem } from "../model/types";

type Replace = (node: LinkNode) => boolean;

/** The run with its first matching link replaced, or null when none matches. */
function inRun(run: InlineRun, matches: Replace, next: InlineNode): InlineRun | null {
  const i = run.findIndex((n) => n.type === "link" && matches(n));
  return i < 0 ? null : [...run.slice(0, i), next, ...run.slice(i + 1)];
}

function inItems(items: readonly ListItem[], matches: Replace, next: InlineNode): ListItem[] | null {
  for (let i = 0; i < items.length; i++) {
    const item = items[i]!;
    const run = inRun(item.children, matches, next);
    let changed: ListItem | null = run ? { ...item, children: run } : null;
    if (!changed && item.sublist) {
      const sub = inItems(item.sublist.items, matches, next);
      if (sub) changed = { ...item, sublist: { ...item.sublist, items: sub } };
    }
    if (changed) return [...items.slice(0, i), changed, ...items.slice(i + 1)];
  }
  return null;
}

function inBlock(block: Block, matches: Replace, next: InlineNode): Block | null {
  switch (block.type) {
    case "paragraph":
    case "heading":
    case "todo": {
      const run = inRun(block.children, matches, next);
      return run && { ...block, children: run };
    }
    case "list": {
      const items = inItems(block.items, matches, next);
      return items && { ...block, items };
    }
    case "blockquote": {
      for (let c = 0; c < block.children.length; c++) {
        const child = inBlock(block.children[c]!, matches, next);
        if (child) return { ...block, children: [...block.children.slice(0, c), child, ...block.children.slice(c + 1)] };
      }
      return null;
    }
    case "table": {
      const rows = [block.headers, ...block.rows];
      for (let r = 0; r < rows.length; r++) {
        for (let c = 0; c < rows[r]!.length; c++) {
          const run = inRun(rows[r]![c]!, matches, next);
          if (!run) continue;
          const row = [...rows[r]!.slice(0, c), run, ...rows[r]!.slice(c + 1)];
          return r === 0 ? { ...block, headers: row } : { ...block, rows: [...block.rows.slice(0, r - 1), row, ...block.rows.slice(r)] };
        }
      }
      return null;
    }
    default:
      return null;
  }
}

/**
 * The document with the first link of that address and text replaced (in the
 * block at `blockIndex`, or anywhere when it is -1), or the same document.
 */
export function editLinkInDoc(doc: EditorDoc, blockIndex: number, oldUrl: string, oldText: string, newUrl: string, newText: string): EditorDoc {
  const next: LinkNode = { type: "link", url: newUrl, children: [textNode(newText === "" ? newUrl : newText)] };
  const matches: Replace = (n) => n.url === oldUrl && n.children.map((c) => c.text).join("") === oldText;
  const indices = blockIndex >= 0 ? [blockIndex] : doc.blocks.map((_, i) => i);
  for (const i of indices) {
    const block = doc.blocks[i];
    const changed = block && inBlock(block, matches, next);
    if (changed) return { blocks: [...doc.blocks.slice(0, i), changed, ...doc.blocks.slice(i + 1)] };
  }
  return doc;
}
