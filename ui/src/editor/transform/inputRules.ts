// Markdown typed into the editor turned into structure: block rules for a
// typed prefix, inline rules for a typed closing delimiter. Texts are matched
// in offset units (a link or wikilink is one unit, shown as ATOM_CHAR), so a
// match's position is its offset; nodes outside a match stay as they are.

import { emptyParagraph, paragraph } from "../model/blocks";
import { ATOM_CHAR, inlineLength, normalizeInline, splitInline, textNode, unitText } from "../model/inline";
import { collapsedAt, isCollapsed } from "../model/position";
import type { Block, EditorDoc, EditorSelection, InlineNode, InlineRun, Mark } from "../model/types";
import { replaceBlock, replaceBlocks } from "./runs";

export interface RuleResult {
  readonly doc: EditorDoc;
  readonly selection: EditorSelection;
  readonly fired: boolean;
}

const notFired = (doc: EditorDoc, selection: EditorSelection): RuleResult => ({ doc, selection, fired: false });
const fired = (doc: EditorDoc, selection: EditorSelection): RuleResult => ({ doc, selection, fired: true });

/** The run after its first `n` units, one empty text node when nothing is left. */
function after(run: InlineRun, n: number): InlineRun {
  return normalizeInline(splitInline(run, n)[1]);
}

const TODO_BOX = /^\[( |x|X)?\] /;

export function applyBlockInputRule(doc: EditorDoc, selection: EditorSelection): RuleResult {
  if (!isCollapsed(selection)) return notFired(doc, selection);
  const { blockIndex: b, offset: o } = selection.anchor;
  const block = doc.blocks[b];
  if (!block) return notFired(doc, selection);

  if (block.type === "list" && block.items.length === 1 && !block.items[0]!.sublist) {
    const item = block.items[0]!;
    const m = TODO_BOX.exec(unitText(item.children));
    if (!m || o !== m[0].length) return notFired(doc, selection);
    const todo: Block = { type: "todo", checked: m[1] === "x" || m[1] === "X", children: after(item.children, o) };
    // The item's descriptions follow the to-do as paragraphs.
    return fired(replaceBlocks(doc, b, 1, [todo, ...(item.descriptions ?? [])]), collapsedAt(b, 0));
  }
  if (block.type !== "paragraph") return notFired(doc, selection);
  const t = unitText(block.children);
  const rest = (n: number) => after(block.children, n);

  let m = /^(#{1,6}) /.exec(t);
  if (m && o === m[0].length) return fired(replaceBlock(doc, b, { type: "heading", level: m[1]!.length, children: rest(o) }), collapsedAt(b, 0));
  if (o === 2 && /^[-*+] /.test(t)) {
    return fired(replaceBlock(doc, b, { type: "list", ordered: false, items: [{ type: "list-item", children: rest(2) }] }), collapsedAt(b, 0, [0]));
  }
  m = /^\d+\. /.exec(t);
  if (m && o === m[0].length) {
    return fired(replaceBlock(doc, b, { type: "list", ordered: true, items: [{ type: "list-item", children: rest(o) }] }), collapsedAt(b, 0, [0]));
  }
  m = /^[-*+] \[( |x|X)\] /.exec(t);
  if (m && o === 6) return fired(replaceBlock(doc, b, { type: "todo", checked: m[1] !== " ", children: rest(6) }), collapsedAt(b, 0));
  if (o === 2 && t.startsWith("> ")) {
    return fired(replaceBlock(doc, b, { type: "blockquote", children: [paragraph(rest(2))] }), collapsedAt(b, 0, [0]));
  }
  if (t === "---" || t === "***" || t === "___") {
    return fired(replaceBlocks(doc, b, 1, [{ type: "divider" }, emptyParagraph()]), collapsedAt(b + 1, 0));
  }
  return notFired(doc, selection);
}

interface InlinePattern {
  readonly re: RegExp;
  readonly make: (m: RegExpExecArray) => InlineNode;
}

const marked = (mark: Mark) => (m: RegExpExecArray) => textNode(m[1]!, [mark]);
const NO_ATOM = `[^${ATOM_CHAR}]`;

// Matched against the text before the caret; a match ends at the caret and
// starts as early as it can. A match may not hold a link or wikilink: the
// rule would turn it into text.
const INLINE_PATTERNS: readonly InlinePattern[] = [
  { re: new RegExp(`\\*\\*(${NO_ATOM}+)\\*\\*$`), make: marked("bold") },
  { re: new RegExp(`(?<!\\*)\\*([^*${ATOM_CHAR}]+)\\*$`), make: marked("italic") },
  { re: new RegExp(`~~(${NO_ATOM}+)~~$`), make: marked("strikethrough") },
  { re: new RegExp(`\`([^\`${ATOM_CHAR}]+)\`$`), make: marked("code") },
  { re: new RegExp(`__(${NO_ATOM}+)__$`), make: marked("underline") },
  {
    re: new RegExp(`\\[\\[([^\\]|${ATOM_CHAR}]+)(?:\\|([^\\]${ATOM_CHAR}]+))?\\]\\]$`),
    make: (m) => (m[2] === undefined ? { type: "wikilink", target: m[1]! } : { type: "wikilink", target: m[1]!, alias: m[2] }),
  },
  {
    re: new RegExp(`\\[([^\\]${ATOM_CHAR}]+)\\]\\(([^)${ATOM_CHAR}]+)\\)$`),
    make: (m) => ({ type: "link", url: m[2]!, children: [textNode(m[1]!)] }),
  },
];

/**
 * The run's units with code shown as atoms: a delimiter inside a code span is
 * the code's own text, never a marker for a rule ("`x*y` z*" stays as it is).
 */
function markerText(run: InlineRun): string {
  return run.map((n) => (n.type !== "text" ? ATOM_CHAR : n.marks.includes("code") ? ATOM_CHAR.repeat(n.text.length) : n.text)).join("");
}

export function applyInlineInputRule(doc: EditorDoc, selection: EditorSelection): RuleResult {
  if (!isCollapsed(selection)) return notFired(doc, selection);
  const { blockIndex: b, offset: o } = selection.anchor;
  const block = doc.blocks[b];
  if (block?.type !== "paragraph" && block?.type !== "heading" && block?.type !== "todo") return notFired(doc, selection);
  const before = markerText(block.children).slice(0, o);
  for (const { re, make } of INLINE_PATTERNS) {
    const m = re.exec(before);
    if (!m) continue;
    const node = make(m);
    const [left] = splitInline(block.children, m.index);
    const [, right] = splitInline(block.children, o);
    const children = normalizeInline([...left, node, ...right]);
    const caret = m.index + inlineLength([node]);
    return fired(replaceBlock(doc, b, { ...block, children }), collapsedAt(b, caret));
  }
  return notFired(doc, selection);
}
