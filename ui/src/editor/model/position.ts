// Positions and selections: the one place that defines how they compare.

import type { EditorPosition, EditorSelection, Path } from "./types";

export function position(blockIndex: number, offset: number, path: Path = []): EditorPosition {
  return { blockIndex, offset, path };
}

export function collapsedAt(blockIndex: number, offset: number, path: Path = []): EditorSelection {
  const p = position(blockIndex, offset, path);
  return { anchor: p, focus: p };
}

export function pathsEqual(a: Path, b: Path): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export function positionsEqual(a: EditorPosition, b: EditorPosition): boolean {
  return a.blockIndex === b.blockIndex && a.offset === b.offset && pathsEqual(a.path, b.path);
}

export function isCollapsed(sel: EditorSelection): boolean {
  return positionsEqual(sel.anchor, sel.focus);
}

/**
 * Document order: block index, then the paths element by element (a missing
 * element counts as 0, so the header row -1 sorts before row 0), then offset.
 */
export function comparePositions(a: EditorPosition, b: EditorPosition): number {
  if (a.blockIndex !== b.blockIndex) return a.blockIndex - b.blockIndex;
  const n = Math.max(a.path.length, b.path.length);
  for (let i = 0; i < n; i++) {
    const x = a.path[i] ?? 0;
    const y = b.path[i] ?? 0;
    if (x !== y) return x - y;
  }
  return a.offset - b.offset;
}

/** The selection's two positions in document order (anchor first when equal). */
export function orderedRange(sel: EditorSelection): [EditorPosition, EditorPosition] {
  return comparePositions(sel.anchor, sel.focus) <= 0 ? [sel.anchor, sel.focus] : [sel.focus, sel.anchor];
}
