// The text a block's view shows, read from the model: what finding in the page counts in the
// blocks that are not drawn.

import { plainText } from "../model/inline";
import { memoByIdentity } from "../model/memo";
import type { Block, ListBlock } from "../model/types";

function listText(list: ListBlock): string {
  return list.items
    .map((item) => plainText(item.children) + (item.descriptions ?? []).map((d) => plainText(d.children)).join("") + (item.sublist ? listText(item.sublist) : ""))
    .join("");
}

function textOf(block: Block): string {
  switch (block.type) {
    case "paragraph":
    case "heading":
    case "todo":
      return plainText(block.children);
    case "list":
      return listText(block);
    case "blockquote":
      return block.children.map(shownText).join("");
    case "code-block":
      return block.code;
    case "table":
      return [block.headers, ...block.rows].map((row) => row.map(plainText).join("")).join("");
    default:
      return "";
  }
}

export const shownText = memoByIdentity(textOf);
