// Edit operations on random documents at random positions: no operation may
// drop text outside the selection, and every document keeps its invariants.

import { describe, expect, it } from "vitest";
import { isTextBlock } from "../model/blocks";
import { characterCounts, documentStrings, lostCharacters } from "../model/equivalence";
import { inlineLength, splitInline, unitAfter, unitBefore } from "../model/inline";
import { orderedRange, position } from "../model/position";
import type { Block, EditorDoc, EditorPosition, EditorSelection, InlineRun, ListBlock, Path } from "../model/types";
import { DocGen, Rng } from "../testing/random";
import { typeText } from "../input/handlers";
import {
  breakAtCaret,
  deleteBackward,
  deleteForward,
  deleteSelection,
  deleteToLineStart,
  descriptionToParagraph,
  indentListItem,
  insertText,
  outdentListItem,
  paragraphToDescription,
  runOf,
  toggleMark,
} from "./index";

/** Every run of a block with its path, in the order the block shows them (a quote's other children as whole blocks). */
function runsInOrder(block: Block): { path: Path; run: InlineRun; whole?: Block }[] {
  if (isTextBlock(block)) return [{ path: [], run: block.children }];
  const out: { path: Path; run: InlineRun; whole?: Block }[] = [];
  const list = (l: ListBlock, prefix: Path) =>
    l.items.forEach((it, i) => {
      const p = [...prefix, i];
      out.push({ path: p, run: it.children });
      (it.descriptions ?? []).forEach((d, j) => out.push({ path: [...p, -2, j], run: d.children }));
      if (it.sublist) list(it.sublist, p);
    });
  if (block.type === "list") list(block, []);
  if (block.type === "table") {
    block.headers.forEach((c, j) => out.push({ path: [-1, j], run: c }));
    block.rows.forEach((r, i) => r.forEach((c, j) => out.push({ path: [i, j], run: c })));
  }
  if (block.type === "blockquote") {
    block.children.forEach((c, i) => out.push(c.type === "paragraph" ? { path: [i], run: c.children } : { path: [i], run: [], whole: c }));
  }
  return out;
}

function randomPosition(rng: Rng, doc: EditorDoc): EditorPosition {
  const b = rng.int(doc.blocks.length);
  const block = doc.blocks[b]!;
  // Now and then a position that names nothing, or an offset past the end.
  if (rng.chance(0.05)) return position(b, 1000 + rng.int(4), rng.chance(0.5) ? [] : [rng.int(3), rng.int(3)]);
  const runs = runsInOrder(block).filter((r) => !r.whole);
  if (runs.length === 0) return position(b, 0, []);
  const { path, run } = rng.pick(runs);
  // Offsets from the page fall between characters, never inside a surrogate pair.
  let offset = rng.int(inlineLength(run) + 1);
  const before = unitBefore(run, offset);
  if (before && before[1] !== offset) offset = before[1];
  const around = unitAfter(run, offset - 1);
  if (offset > 0 && around && around[1] > offset) offset = around[1];
  return position(b, offset, path);
}

const sameRun = (a: Path, b: Path) => a.length === b.length && a.every((x, i) => x === b[i]);

/** Strings of a run between two offsets (links with their address). */
function runStrings(run: InlineRun, from: number, to: number): string[] {
  const [, tail] = splitInline(run, from);
  const [mid] = splitInline(tail, to - from);
  return documentStrings([{ type: "paragraph", children: mid }]);
}

/** Everything the selection covers, generously: whole blocks between, the ends' runs past the cut. */
function selectionStrings(doc: EditorDoc, sel: EditorSelection): string[] {
  const [s, e] = orderedRange(sel);
  const out: string[] = [];
  const part = (pos: EditorPosition, side: "after" | "before") => {
    const block = doc.blocks[pos.blockIndex];
    if (!block) return;
    const runs = runsInOrder(block);
    const k = runs.findIndex((r) => sameRun(r.path, pos.path) || (isTextBlock(block) && r.path.length === 0));
    if (k < 0) {
      out.push(...documentStrings([block]));
      return;
    }
    runs.forEach((r, i) => {
      const all = r.whole ? documentStrings([r.whole]) : runStrings(r.run, 0, Infinity);
      if (i === k) out.push(...(r.whole ? all : side === "after" ? runStrings(r.run, pos.offset, Infinity) : runStrings(r.run, 0, pos.offset)));
      else if (side === "after" ? i > k : i < k) out.push(...all);
    });
  };
  if (s.blockIndex === e.blockIndex) {
    const run = runOf(doc.blocks[s.blockIndex], s.path);
    if (run) out.push(...runStrings(run, s.offset, e.offset));
    return out;
  }
  part(s, "after");
  for (let i = s.blockIndex + 1; i < e.blockIndex; i++) out.push(...documentStrings([doc.blocks[i]!]));
  part(e, "before");
  return out;
}

function unitStrings(doc: EditorDoc, at: EditorPosition, side: "before" | "after"): string[] {
  const run = runOf(doc.blocks[at.blockIndex], at.path);
  if (!run) return [];
  const unit = side === "before" ? unitBefore(run, at.offset) : unitAfter(run, at.offset);
  return unit ? runStrings(run, unit[0], unit[1]) : [];
}

function checkInvariants(doc: EditorDoc): string | null {
  if (doc.blocks.length === 0) return "no blocks";
  const list = (l: ListBlock): string | null => {
    if (l.items.length === 0) return "empty list";
    for (const it of l.items) {
      if (it.children.length === 0) return "empty item run";
      if (it.descriptions && it.descriptions.length === 0) return "empty descriptions";
      for (const d of it.descriptions ?? []) if (d.children.length === 0) return "empty description run";
      if (it.sublist) {
        const r = list(it.sublist);
        if (r) return r;
      }
    }
    return null;
  };
  for (const b of doc.blocks) {
    if (isTextBlock(b) && b.children.length === 0) return "empty run";
    if (b.type === "list") {
      const r = list(b);
      if (r) return r;
    }
    if (b.type === "blockquote") {
      if (b.children.length === 0) return "empty quote";
      const r = checkInvariants({ blocks: b.children });
      if (r) return r;
    }
  }
  return null;
}

type Op = (doc: EditorDoc, sel: EditorSelection, rng: Rng) => { doc: EditorDoc; selection: EditorSelection };

const OPS: Record<string, { op: Op; allowed: (doc: EditorDoc, sel: EditorSelection) => string[] }> = {
  insertText: { op: (d, s, r) => insertText(d, s, r.pick(["x", "中", "\u{1F600}", "a b"])), allowed: selectionStrings },
  deleteSelection: { op: deleteSelection, allowed: selectionStrings },
  deleteBackward: { op: deleteBackward, allowed: (d, s) => [...selectionStrings(d, s), ...unitStrings(d, s.anchor, "before")] },
  deleteForward: { op: deleteForward, allowed: (d, s) => [...selectionStrings(d, s), ...unitStrings(d, s.anchor, "after")] },
  deleteToLineStart: {
    op: deleteToLineStart,
    allowed: (d, s) => {
      const run = runOf(d.blocks[s.anchor.blockIndex], []);
      return run ? runStrings(run, 0, s.anchor.offset) : [];
    },
  },
  breakAtCaret: { op: breakAtCaret, allowed: selectionStrings },
  toggleMark: { op: (d, s, r) => toggleMark(d, s, r.pick(["bold", "italic", "code", "underline", "strikethrough"] as const)), allowed: () => [] },
  indent: { op: indentListItem, allowed: () => [] },
  outdent: { op: outdentListItem, allowed: () => [] },
  toDescription: { op: paragraphToDescription, allowed: () => [] },
  toParagraph: { op: descriptionToParagraph, allowed: () => [] },
  typeWithRules: {
    op: (d, s, r) => typeText(d, s, r.pick(["*", " ", "]", ")", "#", "-", "`", "~", "_", "x"])),
    // Rules turn typed markup into structure: their markup characters may go.
    allowed: (d, s) => [...selectionStrings(d, s), "#-*+.>[]xX~`_()| 0123456789"],
  },
};

// A paragraph reading "```lang" or "---" becomes a code block or a divider on
// Enter: its markup characters go by design.
function enterConverts(doc: EditorDoc, sel: EditorSelection): boolean {
  const block = doc.blocks[sel.anchor.blockIndex];
  if (block?.type !== "paragraph") return false;
  const text = documentStrings([block]).join("");
  return /^```[A-Za-z0-9_]*$/.test(text) || ["---", "***", "___"].includes(text.trim());
}

// Hundreds of random cases per operation: well under a second alone, generous room on a loaded machine.
const BUDGET_MS = 60_000;

describe("edit operations on random documents", () => {
  for (const [name, { op, allowed }] of Object.entries(OPS)) {
    it(`${name} drops nothing outside the selection`, () => {
      const rng = new Rng(name.length * 7919 + 17);
      for (const mode of ["canonical", "wild"] as const) {
        const gen = new DocGen(rng, mode);
        for (let k = 0; k < 400; k++) {
          const doc = { blocks: gen.blocks(5) };
          const a = randomPosition(rng, doc);
          const sel: EditorSelection = rng.chance(0.5) ? { anchor: a, focus: a } : { anchor: a, focus: randomPosition(rng, doc) };
          const result = op(doc, sel, rng);
          const broken = checkInvariants(result.doc);
          if (broken) expect({ broken, doc, sel }).toEqual({ broken: null, doc, sel });
          if (name === "breakAtCaret" && enterConverts(doc, sel)) continue;
          const before = characterCounts(documentStrings(doc.blocks));
          const may = characterCounts(allowed(doc, sel));
          for (const [c, n] of may) before.set(c, Math.max(0, (before.get(c) ?? 0) - n));
          const lost = lostCharacters(before, characterCounts(documentStrings(result.doc.blocks)));
          if (lost.length > 0) expect({ lost, doc, sel }).toEqual({ lost: [], doc, sel });
        }
      }
    }, BUDGET_MS);
  }
});
