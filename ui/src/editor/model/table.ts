// Table cells addressed by [row, column], row HEADER_ROW naming the header row.

import type { InlineRun, Path, TableBlock } from "./types";
import { HEADER_ROW } from "./types";

export function tableCellAt(table: TableBlock, path: Path): InlineRun | null {
  if (path.length !== 2) return null;
  const [row, col] = path as [number, number];
  const cells = row === HEADER_ROW ? table.headers : table.rows[row];
  return cells?.[col] ?? null;
}

export function updateTableCell(table: TableBlock, path: Path, change: (cell: InlineRun) => InlineRun): TableBlock | null {
  const cell = tableCellAt(table, path);
  if (cell === null) return null;
  const [row, col] = path as [number, number];
  const replace = (cells: readonly InlineRun[]) => cells.map((c, i) => (i === col ? change(cell) : c));
  if (row === HEADER_ROW) return { ...table, headers: replace(table.headers) };
  return { ...table, rows: table.rows.map((r, i) => (i === row ? replace(r) : r)) };
}
