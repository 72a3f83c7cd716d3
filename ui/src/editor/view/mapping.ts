// Mapping between points of the editor's page (a node and an offset, as the
// page's selection gives them) and model positions.
//
// What the block views must render for it, and nothing else of the page's
// structure is relied on:
// - `data-block-index` on the root element of each top-level block;
// - `data-path` on each element that holds one nested run: the block index,
//   then the path, joined with "."; the header row is written "h"
//   ("3.0.-2.1" a description, "2.h.0" a header cell);
// - `data-inline-atom` on the element of each link and wikilink: it counts as
//   one offset unit, whatever text it shows (render it contenteditable=false,
//   so the caret steps over it);
// - `data-inline-empty` on the element of an empty text node, which shows a
//   zero-width space so the caret has a place: it counts as no unit;
// - `data-opaque`, with its own `data-path` (block index and child index), on
//   the element of a quote's child that is not a paragraph: a point inside it
//   names that child at offset 0, never one of the quote's paragraphs, even
//   when the child's own items or cells carry paths.

import type { EditorPosition, EditorSelection, Path } from "../model/types";
import { HEADER_ROW } from "../model/types";

export interface DomPoint {
  readonly node: Node;
  readonly offset: number;
}

const BLOCK = "data-block-index";
const PATH = "data-path";
const ATOM = "data-inline-atom";
const EMPTY = "data-inline-empty";
const OPAQUE = "data-opaque";

function parsePath(attr: string): Path | null {
  const parts = attr.split(".").slice(1);
  const path = parts.map((p) => (p === "h" ? HEADER_ROW : Number(p)));
  return path.every((n) => Number.isInteger(n)) ? path : null;
}

export function pathAttribute(blockIndex: number, path: Path): string {
  return [blockIndex, ...path.map((n) => (n === HEADER_ROW ? "h" : String(n)))].join(".");
}

const isElement = (n: Node): n is Element => n.nodeType === 1;
const isText = (n: Node): n is Text => n.nodeType === 3;

/** Plain character offset of a point inside an element (for points inside a link). */
function plainOffsetWithin(el: Element, node: Node, offset: number): number {
  const range = el.ownerDocument.createRange();
  range.selectNodeContents(el);
  try {
    range.setEnd(node, offset);
  } catch {
    return 0;
  }
  return range.toString().length;
}

/**
 * The point's offset in model units within a container: text nodes by their
 * length, a link or wikilink as one unit (a point inside one counts as before
 * it at its very start, else after it), an empty placeholder as none; runs
 * nested inside the container (a list item's descriptions and sublist) are
 * not counted. A point the walk does not meet is the container's end.
 */
export function textOffsetWithin(container: Element, node: Node, offset: number): number {
  let total = 0;
  let result: number | null = null;
  const walk = (n: Node): boolean => {
    if (isText(n)) {
      if (n === node) {
        result = total + Math.min(offset, n.length);
        return true;
      }
      total += n.length;
      return false;
    }
    if (!isElement(n)) return false;
    if (n !== container && (n.hasAttribute(PATH) || n.hasAttribute(OPAQUE))) return false;
    if (n.hasAttribute(ATOM)) {
      if (n === node || n.contains(node)) {
        result = total + (plainOffsetWithin(n, node, offset) === 0 ? 0 : 1);
        return true;
      }
      total += 1;
      return false;
    }
    if (n.hasAttribute(EMPTY)) {
      if (n === node || n.contains(node)) {
        result = total;
        return true;
      }
      return false;
    }
    const kids = n.childNodes;
    for (let i = 0; i < kids.length; i++) {
      if (n === node && i === offset) {
        result = total;
        return true;
      }
      if (walk(kids[i]!)) return true;
    }
    if (n === node) {
      result = total;
      return true;
    }
    return false;
  };
  walk(container);
  return result ?? total;
}

export function domPointToPosition(root: Element, node: Node, offset: number): EditorPosition | null {
  if (!root.contains(node) || node === root) return null;
  let el: Element | null = isElement(node) ? node : node.parentElement;
  let blockEl: Element | null = null;
  let pathEl: Element | null = null;
  let opaqueEl: Element | null = null;
  // Climb to the root: the outermost block element is the top-level block
  // (a quote draws its other children as blocks with its own index).
  while (el && el !== root) {
    if (el.hasAttribute(BLOCK)) blockEl = el;
    if (el.hasAttribute(OPAQUE) && el.hasAttribute(PATH)) opaqueEl = el;
    if (!pathEl && el.hasAttribute(PATH)) pathEl = el;
    el = el.parentElement;
  }
  if (!blockEl) return null;
  const blockIndex = Number(blockEl.getAttribute(BLOCK));
  if (!Number.isInteger(blockIndex)) return null;
  if (opaqueEl) {
    const path = parsePath(opaqueEl.getAttribute(PATH)!);
    return path && { blockIndex, offset: 0, path };
  }
  if (pathEl && blockEl.contains(pathEl)) {
    const path = parsePath(pathEl.getAttribute(PATH)!);
    if (!path) return null;
    return { blockIndex, offset: textOffsetWithin(pathEl, node, offset), path };
  }
  return { blockIndex, offset: textOffsetWithin(blockEl, node, offset), path: [] };
}

/** Where the surface draws its blocks in runs, each run's first block index (see EditorSurface). */
export const RUN_FIRST = "data-run-first";

/** The run that holds top-level block `index` (drawn or standing in for its blocks), found by halving the runs. */
export function runElement(root: Element, index: number): Element | null {
  const runs = root.children;
  let lo = 0;
  let hi = runs.length - 1;
  let run: Element | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const first = Number(runs[mid]!.getAttribute(RUN_FIRST) ?? NaN);
    if (!Number.isInteger(first)) break;
    if (first <= index) {
      run = runs[mid]!;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return run;
}

/**
 * The element of top-level block `index`. Blocks sit in runs that name their first block, so
 * the element is found by halving the runs rather than by a walk of the whole page. A block of
 * a run that is not drawn has no element.
 */
export function blockElement(root: Element, index: number): Element | null {
  const run = runElement(root, index);
  const direct = run?.children[index - Number(run.getAttribute(RUN_FIRST))];
  if (direct && direct.getAttribute(BLOCK) === String(index)) return direct;
  return root.querySelector(`[${BLOCK}="${index}"]`);
}

export function positionToDomPoint(root: Element, pos: EditorPosition): DomPoint | null {
  const blockEl = blockElement(root, pos.blockIndex);
  if (!blockEl) return null;
  const container =
    (pos.path.length > 0 ? blockEl.querySelector(`[${PATH}="${pathAttribute(pos.blockIndex, pos.path)}"]`) : null) ?? blockEl;
  let remaining = pos.offset;
  let last: DomPoint | null = null;
  let found: DomPoint | null = null;
  const indexIn = (n: Node) => Array.prototype.indexOf.call(n.parentNode!.childNodes, n) as number;
  const walk = (n: Node): boolean => {
    if (isText(n)) {
      if (n.length >= remaining) {
        found = { node: n, offset: remaining };
        return true;
      }
      remaining -= n.length;
      last = { node: n, offset: n.length };
      return false;
    }
    if (!isElement(n)) return false;
    if (n !== container && (n.hasAttribute(PATH) || n.hasAttribute(OPAQUE))) return false;
    if (n.hasAttribute(ATOM)) {
      if (remaining === 0) {
        found = { node: n.parentNode!, offset: indexIn(n) };
        return true;
      }
      remaining -= 1;
      last = { node: n.parentNode!, offset: indexIn(n) + 1 };
      return false;
    }
    if (n.hasAttribute(EMPTY)) {
      const placeholder = n.firstChild && isText(n.firstChild) ? n.firstChild : n;
      if (remaining === 0) {
        found = { node: placeholder, offset: 0 };
        return true;
      }
      last = { node: placeholder, offset: 0 };
      return false;
    }
    for (const kid of Array.from(n.childNodes)) if (walk(kid)) return true;
    return false;
  };
  walk(container);
  return found ?? last ?? { node: container, offset: 0 };
}

export function readDomSelection(root: Element): EditorSelection | null {
  const sel = root.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !sel.focusNode) return null;
  const anchor = domPointToPosition(root, sel.anchorNode, sel.anchorOffset);
  const focus = domPointToPosition(root, sel.focusNode, sel.focusOffset);
  return anchor && focus ? { anchor, focus } : null;
}

export function writeDomSelection(root: Element, selection: EditorSelection): void {
  const a = positionToDomPoint(root, selection.anchor);
  const f = positionToDomPoint(root, selection.focus);
  const sel = root.ownerDocument.getSelection();
  if (!a || !f || !sel) return;
  try {
    sel.setBaseAndExtent(a.node, a.offset, f.node, f.offset);
    return;
  } catch {
    // Refused: fall back to one range from the anchor to the focus.
  }
  try {
    const range = root.ownerDocument.createRange();
    range.setStart(a.node, a.offset);
    range.setEnd(f.node, f.offset);
    sel.removeAllRanges();
    sel.addRange(range);
  } catch {
    // Refused too: the page keeps its own selection.
  }
}
