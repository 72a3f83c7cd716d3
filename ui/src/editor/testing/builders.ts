// Short constructors for documents in tests.

import { textNode } from "../model/inline";
import type {
  Block,
  BlockquoteBlock,
  EditorDoc,
  InlineNode,
  InlineRun,
  LinkNode,
  ListBlock,
  ListItem,
  Mark,
  ParagraphBlock,
  TableBlock,
  WikilinkNode,
} from "../model/types";

type Inline = InlineNode | string;

export const t = (text: string, ...marks: Mark[]) => textNode(text, marks);
export const b = (text: string) => t(text, "bold");
export const i = (text: string) => t(text, "italic");
export const code = (text: string) => t(text, "code");
export const link = (url: string, label: string): LinkNode => ({ type: "link", url, children: [t(label)] });
export const wiki = (target: string, alias?: string): WikilinkNode =>
  alias === undefined ? { type: "wikilink", target } : { type: "wikilink", target, alias };

export function run(...nodes: Inline[]): InlineRun {
  if (nodes.length === 0) return [t("")];
  return nodes.map((n) => (typeof n === "string" ? t(n) : n));
}

export const p = (...nodes: Inline[]): ParagraphBlock => ({ type: "paragraph", children: run(...nodes) });
export const h = (level: number, ...nodes: Inline[]): Block => ({ type: "heading", level, children: run(...nodes) });
export const todo = (checked: boolean, ...nodes: Inline[]): Block => ({ type: "todo", checked, children: run(...nodes) });
export const quote = (...children: Block[]): BlockquoteBlock => ({ type: "blockquote", children });
export const codeBlock = (language: string, source: string): Block => ({ type: "code-block", language, code: source });
export const divider = (): Block => ({ type: "divider" });
export const image = (src: string, alt: string, width?: number): Block =>
  width === undefined ? { type: "image", src, alt } : { type: "image", src, alt, width };

export interface ItemFields {
  text?: InlineRun | string;
  descriptions?: (InlineRun | string)[];
  sublist?: ListBlock;
}

const asRun = (x: InlineRun | string) => (typeof x === "string" ? run(x) : x);

export function item(fields: ItemFields | string): ListItem {
  const s = typeof fields === "string" ? { text: fields } : fields;
  let it: ListItem = { type: "list-item", children: asRun(s.text ?? "") };
  if (s.descriptions && s.descriptions.length > 0) {
    it = { ...it, descriptions: s.descriptions.map((d) => ({ type: "paragraph", children: asRun(d) })) };
  }
  if (s.sublist) it = { ...it, sublist: s.sublist };
  return it;
}

export const ul = (...items: (ListItem | string)[]): ListBlock => ({
  type: "list",
  ordered: false,
  items: items.map((x) => (typeof x === "string" ? item(x) : x)),
});
export const ol = (...items: (ListItem | string)[]): ListBlock => ({
  type: "list",
  ordered: true,
  items: items.map((x) => (typeof x === "string" ? item(x) : x)),
});

export function table(headers: string[], rows: string[][], columnWidths?: number[]): TableBlock {
  const tb: TableBlock = { type: "table", headers: headers.map((x) => run(x)), rows: rows.map((r) => r.map((x) => run(x))) };
  return columnWidths ? { ...tb, columnWidths } : tb;
}

export const doc = (...blocks: Block[]): EditorDoc => ({ blocks });
