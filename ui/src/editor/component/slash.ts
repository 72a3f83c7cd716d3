// The slash menu's items, how a query picks them, and what choosing one does.

import { emptyParagraph } from "../model/blocks";
import { emptyRun } from "../model/inline";
import { collapsedAt } from "../model/position";
import type { Block, EditorDoc, EditorSelection } from "../model/types";
import { deleteBackward } from "../transform";

export interface SlashItem {
  readonly label: string;
  readonly icon: string;
  readonly type: string;
  readonly desc: string;
}

export const slashItems: readonly SlashItem[] = [
  { label: "标题 1", icon: "H1", type: "heading-1", desc: "Heading 1" },
  { label: "标题 2", icon: "H2", type: "heading-2", desc: "Heading 2" },
  { label: "标题 3", icon: "H3", type: "heading-3", desc: "Heading 3" },
  { label: "引用", icon: "❝", type: "blockquote", desc: "Blockquote" },
  { label: "无序列表", icon: "•", type: "list-unordered", desc: "Bulleted list" },
  { label: "有序列表", icon: "1.", type: "list-ordered", desc: "Numbered list" },
  { label: "待办事项", icon: "☑", type: "todo", desc: "Todo list" },
  { label: "代码块", icon: "</>", type: "code-block", desc: "Code block" },
  { label: "表格", icon: "⊞", type: "table", desc: "Table" },
  { label: "分割线", icon: "─", type: "divider", desc: "Divider" },
];

export interface SlashState {
  readonly visible: boolean;
  readonly top: number;
  readonly left: number;
  readonly query: string;
  readonly selectedIndex: number;
}

export const closedSlash: SlashState = { visible: false, top: 0, left: 0, query: "", selectedIndex: 0 };

export function matchingItems(query: string): SlashItem[] {
  return slashItems.filter((item) => item.label.includes(query) || item.type.includes(query.toLowerCase()));
}

function newBlock(type: string): Block[] | null {
  switch (type) {
    case "heading-1":
    case "heading-2":
    case "heading-3":
      return [{ type: "heading", level: Number(type.slice(-1)), children: emptyRun() }];
    case "blockquote":
      return [{ type: "blockquote", children: [emptyParagraph()] }];
    case "list-unordered":
    case "list-ordered":
      return [{ type: "list", ordered: type === "list-ordered", items: [{ type: "list-item", children: emptyRun() }] }];
    case "todo":
      return [{ type: "todo", checked: false, children: emptyRun() }];
    case "code-block":
      return [{ type: "code-block", language: "", code: "" }];
    case "table":
      return [{ type: "table", headers: [emptyRun(), emptyRun()], rows: [[emptyRun(), emptyRun()]] }];
    case "divider":
      return [{ type: "divider" }, emptyParagraph()];
    default:
      return null;
  }
}

function caretPathFor(block: Block): readonly number[] {
  if (block.type === "list") return [0];
  if (block.type === "blockquote") return [0];
  if (block.type === "table") return [-1, 0];
  return [];
}

/**
 * The "/" and the query typed after it leave the text, and the block holding
 * the caret becomes an empty block of the chosen type. Null when nothing changes.
 */
export function applySlash(doc: EditorDoc, selection: EditorSelection | null, query: string, type: string): { doc: EditorDoc; selection: EditorSelection } | null {
  const blocks = newBlock(type);
  if (!blocks || !selection) return null;
  let edit = { doc, selection };
  for (let k = 0; k <= query.length; k++) edit = deleteBackward(edit.doc, edit.selection);
  const at = edit.selection.anchor.blockIndex;
  const next: EditorDoc = { blocks: [...edit.doc.blocks.slice(0, at), ...blocks, ...edit.doc.blocks.slice(at + 1)] };
  const caretBlock = blocks.length > 1 ? at + 1 : at;
  return { doc: next, selection: collapsedAt(caretBlock, 0, caretPathFor(next.blocks[caretBlock]!)) };
}

/** What a key does while the menu is open. */
export type SlashKeyResult =
  | { readonly kind: "close"; readonly prevent: boolean }
  | { readonly kind: "move"; readonly selectedIndex: number }
  | { readonly kind: "apply"; readonly type: string }
  | { readonly kind: "query"; readonly query: string }
  | { readonly kind: "none" };

export function slashKey(state: SlashState, key: string, mod: boolean): SlashKeyResult {
  const matches = matchingItems(state.query);
  const count = Math.max(1, matches.length);
  switch (key) {
    case "Escape":
      return { kind: "close", prevent: true };
    case "ArrowDown":
      return { kind: "move", selectedIndex: (state.selectedIndex + 1) % count };
    case "ArrowUp":
      return { kind: "move", selectedIndex: (state.selectedIndex - 1 + count) % count };
    case "Enter": {
      const item = matches[state.selectedIndex];
      return item ? { kind: "apply", type: item.type } : { kind: "close", prevent: true };
    }
    case " ":
    case "Tab":
      return { kind: "close", prevent: false };
    case "Backspace":
      return state.query === "" ? { kind: "close", prevent: false } : { kind: "query", query: state.query.slice(0, -1) };
    default:
      if ([...key].length === 1 && !mod) {
        const query = state.query + key;
        return matchingItems(query).length > 0 ? { kind: "query", query } : { kind: "close", prevent: false };
      }
      return { kind: "none" };
  }
}
