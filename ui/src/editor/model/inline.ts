// Inline runs and the primitives every edit is built from.
//
// Offsets count UTF-16 code units of text nodes. A link or a wikilink is one
// indivisible unit (ATOM_UNITS): no offset ever falls inside one, the primitives,
// `inlineLength` and the page mapping all count it the same way, so offsets
// never drift between the model and what the page shows.

import type { InlineNode, InlineRun, Mark, TextNode } from "./types";

export const ATOM_UNITS = 1;

/** Stands for one link or wikilink in `unitText`. */
export const ATOM_CHAR = "\uFFFC";

// Shared by every unmarked node: a page holds one text node or more per line.
const NO_MARKS: readonly Mark[] = Object.freeze([]);

export function textNode(text: string, marks: readonly Mark[] = NO_MARKS): TextNode {
  return { type: "text", text, marks };
}

export function emptyRun(): InlineRun {
  return [textNode("")];
}

export function nodeUnits(node: InlineNode): number {
  return node.type === "text" ? node.text.length : ATOM_UNITS;
}

export function inlineLength(run: InlineRun): number {
  let n = 0;
  for (const node of run) n += nodeUnits(node);
  return n;
}

export function displayedText(node: InlineNode): string {
  switch (node.type) {
    case "text":
      return node.text;
    case "wikilink":
      return node.alias ? node.alias : node.target;
    case "link":
      return node.children.map((c) => c.text).join("");
  }
}

/** What the run shows: text, each wikilink's alias or target, each link's text. */
export function plainText(run: InlineRun): string {
  return run.map(displayedText).join("");
}

/** The run with one ATOM_CHAR per link or wikilink: one character per offset unit. */
export function unitText(run: InlineRun): string {
  return run.map((n) => (n.type === "text" ? n.text : ATOM_CHAR)).join("");
}

export function isEmptyRun(run: InlineRun): boolean {
  return inlineLength(run) === 0;
}

export function sameMarkSet(a: readonly Mark[], b: readonly Mark[]): boolean {
  return a.length === b.length && a.every((m) => b.includes(m)) && b.every((m) => a.includes(m));
}

/** Merges neighbouring text nodes with equal mark sets; an empty run becomes one empty text node. */
export function normalizeInline(run: InlineRun): InlineRun {
  if (run.length === 0) return emptyRun();
  const out: InlineNode[] = [];
  let changed = false;
  for (const node of run) {
    const prev = out[out.length - 1];
    if (node.type === "text" && prev !== undefined && prev.type === "text" && sameMarkSet(prev.marks, node.marks)) {
      out[out.length - 1] = textNode(prev.text + node.text, prev.marks);
      changed = true;
    } else {
      out.push(node);
    }
  }
  return changed ? out : run;
}

export function concatInline(a: InlineRun, b: InlineRun): InlineRun {
  return normalizeInline([...a, ...b]);
}

/** Cuts a run at an offset. Neither part is normalised; either may be empty. */
export function splitInline(run: InlineRun, offset: number): [InlineNode[], InlineNode[]] {
  const left: InlineNode[] = [];
  const right: InlineNode[] = [];
  let start = 0;
  for (const node of run) {
    const units = nodeUnits(node);
    if (node.type !== "text") {
      (start < offset ? left : right).push(node);
    } else if (start + units <= offset) {
      left.push(node);
    } else if (start >= offset) {
      right.push(node);
    } else {
      const cut = offset - start;
      left.push(textNode(node.text.slice(0, cut), node.marks));
      right.push(textNode(node.text.slice(cut), node.marks));
    }
    start += units;
  }
  return [left, right];
}

/** Removes the units in [from, to). A link whose start lies inside goes whole. */
export function deleteInlineRange(run: InlineRun, from: number, to: number): InlineRun {
  if (to <= from) return run;
  const out: InlineNode[] = [];
  let start = 0;
  for (const node of run) {
    const units = nodeUnits(node);
    const end = start + units;
    if (node.type !== "text") {
      if (!(start >= from && start < to)) out.push(node);
    } else if (end <= from || start >= to) {
      out.push(node);
    } else {
      const kept = node.text.slice(0, Math.max(0, from - start)) + node.text.slice(Math.max(0, to - start));
      if (kept.length > 0) out.push(textNode(kept, node.marks));
    }
    start = end;
  }
  return normalizeInline(out);
}

/**
 * Inserts text with the given marks. At the boundary between two nodes the text
 * joins (or follows) the earlier one.
 */
export function insertInline(run: InlineRun, offset: number, text: string, marks: readonly Mark[] = []): InlineRun {
  const out: InlineNode[] = [];
  let o = offset;
  let inserted = false;
  for (const node of run) {
    if (inserted) {
      out.push(node);
      continue;
    }
    if (node.type !== "text") {
      if (o === 0) {
        out.push(textNode(text, marks), node);
        inserted = true;
      } else {
        out.push(node);
        o -= ATOM_UNITS;
      }
      continue;
    }
    if (o >= 0 && o <= node.text.length) {
      if (sameMarkSet(node.marks, marks)) {
        out.push(textNode(node.text.slice(0, o) + text + node.text.slice(o), node.marks));
      } else {
        if (o > 0) out.push(textNode(node.text.slice(0, o), node.marks));
        out.push(textNode(text, marks));
        if (o < node.text.length) out.push(textNode(node.text.slice(o), node.marks));
      }
      inserted = true;
      continue;
    }
    out.push(node);
    o -= node.text.length;
  }
  if (!inserted) out.push(textNode(text, marks));
  return normalizeInline(out);
}

/** Every text node overlapping [from, to) carries the mark (true when none overlaps). */
export function rangeHasMark(run: InlineRun, from: number, to: number, mark: Mark): boolean {
  let start = 0;
  for (const node of run) {
    const end = start + nodeUnits(node);
    if (node.type === "text" && start < to && end > from && !node.marks.includes(mark)) return false;
    start = end;
  }
  return true;
}

export function setMarkInRange(run: InlineRun, from: number, to: number, mark: Mark, add: boolean): InlineRun {
  const out: InlineNode[] = [];
  let start = 0;
  for (const node of run) {
    const end = start + nodeUnits(node);
    if (node.type !== "text" || !(start < to && end > from)) {
      out.push(node);
    } else {
      const a = Math.max(0, from - start);
      const b = Math.min(node.text.length, to - start);
      const marks = add
        ? node.marks.includes(mark)
          ? node.marks
          : [...node.marks, mark]
        : node.marks.filter((m) => m !== mark);
      if (a > 0) out.push(textNode(node.text.slice(0, a), node.marks));
      out.push(textNode(node.text.slice(a, b), marks));
      if (b < node.text.length) out.push(textNode(node.text.slice(b), node.marks));
    }
    start = end;
  }
  return normalizeInline(out);
}

/** The run's text between two offsets, links and wikilinks giving their displayed text. */
export function sliceText(run: InlineRun, from: number, to: number): string {
  let out = "";
  let start = 0;
  for (const node of run) {
    const end = start + nodeUnits(node);
    if (node.type === "text") {
      const a = Math.max(from, start);
      const b = Math.min(to, end);
      if (a < b) out += node.text.slice(a - start, b - start);
    } else if (start >= from && start < to) {
      out += displayedText(node);
    }
    start = end;
  }
  return out;
}

function isHighSurrogate(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

/** The offset range of the unit (character or link) just before `offset`, or null at the start. */
export function unitBefore(run: InlineRun, offset: number): [number, number] | null {
  if (offset <= 0) return null;
  let start = 0;
  for (const node of run) {
    const end = start + nodeUnits(node);
    if (offset > start && offset <= end) {
      if (node.type !== "text") return [start, end];
      const i = offset - start - 1;
      if (i > 0 && isLowSurrogate(node.text.charCodeAt(i)) && isHighSurrogate(node.text.charCodeAt(i - 1))) {
        return [offset - 2, offset];
      }
      return [offset - 1, offset];
    }
    start = end;
  }
  return null;
}

/** The offset range of the unit just after `offset`, or null at the end. */
export function unitAfter(run: InlineRun, offset: number): [number, number] | null {
  let start = 0;
  for (const node of run) {
    const end = start + nodeUnits(node);
    if (offset >= start && offset < end) {
      if (node.type !== "text") return [start, end];
      const i = offset - start;
      if (
        i + 1 < node.text.length &&
        isHighSurrogate(node.text.charCodeAt(i)) &&
        isLowSurrogate(node.text.charCodeAt(i + 1))
      ) {
        return [offset, offset + 2];
      }
      return [offset, offset + 1];
    }
    start = end;
  }
  return null;
}
