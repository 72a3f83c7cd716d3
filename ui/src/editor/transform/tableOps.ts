// The table commands of the table controls, and deleting a block.

import { emptyParagraph } from "../model/blocks";
import { emptyRun } from "../model/inline";
import type { EditorDoc, TableBlock } from "../model/types";
import { replaceBlock } from "./runs";

export const DEFAULT_COLUMN_WIDTH = 120;

export type TableCommand =
  | { readonly kind: "insertRow"; readonly blockIndex: number; readonly atRowIndex: number }
  | { readonly kind: "insertColumn"; readonly blockIndex: number; readonly atColIndex: number }
  | { readonly kind: "deleteRow"; readonly blockIndex: number; readonly rowIndex: number }
  | { readonly kind: "deleteColumn"; readonly blockIndex: number; readonly colIndex: number }
  | { readonly kind: "setColumnWidths"; readonly blockIndex: number; readonly widths: readonly number[] }
  | { readonly kind: "deleteTable"; readonly blockIndex: number };

/** The table block at an index. Throws when there is none: a control acted on a document that changed under it. */
export function assertTable(doc: EditorDoc, blockIndex: number): TableBlock {
  const block = doc.blocks[blockIndex];
  if (block?.type !== "table") {
    throw new Error(`assertTable: block at ${blockIndex} is ${block ? block.type : "missing"}, not table`);
  }
  return block;
}

function insertAt<T>(xs: readonly T[], i: number, x: T): T[] {
  const at = Math.min(Math.max(i, 0), xs.length);
  return [...xs.slice(0, at), x, ...xs.slice(at)];
}

export function insertTableRow(doc: EditorDoc, blockIndex: number, atRowIndex: number): EditorDoc {
  const table = assertTable(doc, blockIndex);
  const row = table.headers.map(() => emptyRun());
  return replaceBlock(doc, blockIndex, { ...table, rows: insertAt(table.rows, atRowIndex, row) });
}

export function insertTableColumn(doc: EditorDoc, blockIndex: number, atColIndex: number): EditorDoc {
  const table = assertTable(doc, blockIndex);
  const next: TableBlock = {
    ...table,
    headers: insertAt(table.headers, atColIndex, emptyRun()),
    rows: table.rows.map((r) => insertAt(r, atColIndex, emptyRun())),
  };
  const widths = table.columnWidths;
  const aligned = table.alignments ? { ...next, alignments: insertAt(table.alignments, atColIndex, null) } : next;
  return replaceBlock(doc, blockIndex, widths ? { ...aligned, columnWidths: insertAt(widths, atColIndex, DEFAULT_COLUMN_WIDTH) } : aligned);
}

export function deleteTableRow(doc: EditorDoc, blockIndex: number, rowIndex: number): EditorDoc {
  const table = assertTable(doc, blockIndex);
  return replaceBlock(doc, blockIndex, { ...table, rows: table.rows.filter((_, i) => i !== rowIndex) });
}

export function deleteTableColumn(doc: EditorDoc, blockIndex: number, colIndex: number): EditorDoc {
  const table = assertTable(doc, blockIndex);
  const without = <T>(xs: readonly T[]) => xs.filter((_, i) => i !== colIndex);
  const next: TableBlock = { ...table, headers: without(table.headers), rows: table.rows.map(without) };
  const aligned = table.alignments ? { ...next, alignments: without(table.alignments) } : next;
  return replaceBlock(doc, blockIndex, table.columnWidths ? { ...aligned, columnWidths: without(table.columnWidths) } : aligned);
}

export function setTableColumnWidths(doc: EditorDoc, blockIndex: number, widths: readonly number[]): EditorDoc {
  const table = assertTable(doc, blockIndex);
  return replaceBlock(doc, blockIndex, { ...table, columnWidths: widths });
}

export function deleteBlock(doc: EditorDoc, blockIndex: number): EditorDoc {
  const blocks = doc.blocks.filter((_, i) => i !== blockIndex);
  return { blocks: blocks.length > 0 ? blocks : [emptyParagraph()] };
}

export function applyTableCommand(doc: EditorDoc, command: TableCommand): EditorDoc {
  switch (command.kind) {
    case "insertRow":
      return insertTableRow(doc, command.blockIndex, command.atRowIndex);
    case "insertColumn":
      return insertTableColumn(doc, command.blockIndex, command.atColIndex);
    case "deleteRow":
      return deleteTableRow(doc, command.blockIndex, command.rowIndex);
    case "deleteColumn":
      return deleteTableColumn(doc, command.blockIndex, command.colIndex);
    case "setColumnWidths":
      return setTableColumnWidths(doc, command.blockIndex, command.widths);
    case "deleteTable":
      return deleteBlock(doc, command.blockIndex);
  }
}
