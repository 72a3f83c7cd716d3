// Writes blocks back into page text, in one canonical form per construct.
//
// The writer first produces the plain canonical form. When that would read
// back as something else (literal "*" or "__" that would turn into marks, a
// paragraph that starts like a heading or a list, a "|" in a table cell, a code
// block holding a fence line, ...) it writes the conservative form instead:
// backslash escapes, a longer fence, a blank quote line between quoted blocks.
// Every choice is checked by reading the candidate back, so the writer never
// trades text for formatting.

import { emptyRun, textNode } from "../model/inline";
import { memoByIdentity } from "../model/memo";
import { blockListsEquivalent, canonicalRun, keepsCharacters, readsBackAs } from "../model/equivalence";
import type { Block, ColumnAlign, InlineNode, InlineRun, ListItem, Mark, TableRow } from "../model/types";
import { encodeEntities } from "./entities";
import {
  INLINE_ESCAPABLE,
  LINK_TEXT_ESCAPABLE,
  URL_ESCAPABLE,
  escapeChars,
  escapeBlockMarker,
  escapeLineStart,
  escapeTableCell,
  splitTableCells,
  unescapeLineStart,
} from "./escapes";
import { isBlank, itemLine } from "./lines";
import { parseBlocks } from "./parseBlocks";
import { parseInline } from "./parseInline";

// ---------------------------------------------------------------- inline runs

interface Piece {
  readonly value: string;
  /** Characters to escape in the escaped form; null for delimiters and code. */
  readonly escapes: string | null;
}

const raw = (value: string): Piece => ({ value, escapes: null });
const text = (value: string, escapes: string): Piece => ({ value, escapes });

// Innermost first. Code sits directly around the text so that a code span
// keeps the marks around it ("**`x`**"); a code span around "**" would read
// back as code holding the asterisks.
const WRAP_ORDER: readonly Exclude<Mark, "code">[] = ["bold", "italic", "strikethrough", "underline"];
const DELIMITER: Record<Exclude<Mark, "code">, string> = {
  bold: "**",
  italic: "*",
  strikethrough: "~~",
  underline: "__",
};

function codePieces(code: string, escaped: boolean): Piece[] {
  if (!escaped) return [raw("`" + code + "`")];
  // A code span cannot hold a backtick: the backtick is written as an escaped
  // literal between two spans, keeping the text if not its code mark. Nor can
  // it span lines: each line gets its own span.
  const out: Piece[] = [];
  code.split(/(\r?\n)/).forEach((line, k) => {
    if (k % 2 === 1) {
      out.push(raw(line));
      return;
    }
    line.split("`").forEach((part, i) => {
      if (i > 0) out.push(text("`", INLINE_ESCAPABLE));
      if (part !== "" || i === 0) out.push(raw("`" + part + "`"));
    });
  });
  return out;
}

/**
 * A wikilink that the wikilink form cannot hold (a "|" in its target would
 * turn into the separator, a "]" at the end of a part would close it early)
 * is written as literal text, keeping its characters.
 */
function wikilinkWritable(target: string, alias: string | undefined): boolean {
  const breaks = (s: string) => s.includes("]]") || s.endsWith("]") || /[\r\n\u2028\u2029]/.test(s);
  // A "[" in the target would start the wikilink later, at its own "[[".
  return !/[|[]/.test(target) && !breaks(target) && !(alias && breaks(alias));
}

function nodePieces(node: InlineNode, escaped: boolean): Piece[] {
  switch (node.type) {
    case "wikilink": {
      const alias = node.alias ? "|" + encodeEntities(node.alias) : "";
      const form = "[[" + encodeEntities(node.target) + alias + "]]";
      return wikilinkWritable(node.target, node.alias) ? [raw(form)] : [text(form, INLINE_ESCAPABLE)];
    }
    case "link": {
      const label = node.children.map((c) => c.text).join("");
      // A link cannot span lines; one holding a line feed is written as its literal text.
      if (/\n/.test(label + node.url)) return [text(encodeEntities("[" + label + "](" + node.url + ")"), INLINE_ESCAPABLE)];
      return [
        raw("["),
        text(encodeEntities(label), LINK_TEXT_ESCAPABLE),
        raw("]("),
        text(encodeEntities(node.url), URL_ESCAPABLE),
        raw(")"),
      ];
    }
    case "text": {
      if (node.text === "" && !node.marks.includes("code")) return [];
      let pieces = node.marks.includes("code")
        ? codePieces(node.text, escaped)
        : [text(encodeEntities(node.text), INLINE_ESCAPABLE)];
      for (const mark of WRAP_ORDER) {
        if (node.marks.includes(mark)) pieces = [raw(DELIMITER[mark]), ...pieces, raw(DELIMITER[mark])];
      }
      return pieces;
    }
  }
}

function assemble(pieces: readonly Piece[], escaped: boolean): string {
  let out = "";
  pieces.forEach((p, i) => {
    if (!escaped || p.escapes === null) {
      out += p.value;
      return;
    }
    let next = "";
    for (let j = i + 1; j < pieces.length && next === ""; j++) next = pieces[j]!.value[0] ?? "";
    out += escapeLineStartsAfterBreaks(escapeChars(p.value, p.escapes, next));
  });
  return out;
}

/**
 * Text pasted with line feeds is written with them and read back as one
 * block per line; a line that would start like a block marker gets its
 * backslash, so the marker stays text.
 */
function escapeLineStartsAfterBreaks(s: string): string {
  if (!s.includes("\n")) return s;
  return s
    .split("\n")
    .map((line, i) => (i === 0 ? line : escapeBlockMarker(line) ?? line))
    .join("\n");
}

function runPieces(run: InlineRun, escaped: boolean): Piece[] {
  const out: Piece[] = [];
  for (const n of canonicalRun(run)) for (const p of nodePieces(n, escaped)) out.push(p);
  return out;
}

/** Whether the first non-whitespace character written for the pieces is literal text, not a delimiter. */
function startsWithText(pieces: readonly Piece[]): boolean {
  for (const p of pieces) {
    if (p.value.trim() === "") continue;
    return p.escapes !== null;
  }
  return false;
}

/**
 * Candidate texts for a run, plainest first, each made only when the one
 * before it did not read back: a long line is written and read as few times
 * as it can be.
 */
function* candidates(run: InlineRun, lineStart: boolean): Generator<string, string> {
  const plainPieces = runPieces(run, false);
  const plain = assemble(plainPieces, false);
  const escapeStart = lineStart && startsWithText(plainPieces);
  yield plain;
  const plainStart = escapeStart ? escapeLineStart(plain) : null;
  if (plainStart !== null) yield plainStart;
  const escaped = assemble(runPieces(run, true), true);
  if (escaped !== plain) yield escaped;
  const escapedStart = escapeStart ? escapeLineStart(escaped) : null;
  if (escapedStart === null) return escaped;
  yield escapedStart;
  return escapedStart;
}

/**
 * The plainest candidate that reads back as the run; else the escaped form,
 * which keeps every character (with its line start escaped where the line
 * would otherwise start a block).
 */
function choose(run: InlineRun, lineStart: boolean, readsBack: (t: string) => boolean): string {
  // Most runs read back as their first candidate: the list of those tried is made for the others.
  let tried: Set<string> | null = null;
  const list = candidates(run, lineStart);
  for (let step = list.next(); ; step = list.next()) {
    if (step.done) return step.value;
    if (tried?.has(step.value)) continue;
    if (readsBack(step.value)) return step.value;
    (tried ??= new Set()).add(step.value);
  }
}

export function serializeInline(run: InlineRun): string {
  return choose(run, false, (t) => readsBackAs(parseInline(t), run));
}

// --------------------------------------------------------------------- blocks

function onlyBlock(t: string): Block | null {
  const blocks = parseBlocks(t);
  return blocks.length === 1 ? blocks[0]! : null;
}

function paragraphLine(run: InlineRun): string {
  return choose(run, true, (t) => {
    const b = onlyBlock(t);
    return b?.type === "paragraph" && readsBackAs(b.children, run);
  });
}

function prefixedLine(prefix: string, run: InlineRun, matches: (b: Block) => boolean): string {
  return prefix + choose(run, false, (t) => {
    const b = onlyBlock(prefix + t);
    return b !== null && matches(b) && "children" in b && b.type !== "blockquote" && readsBackAs(b.children, run);
  });
}

function itemText(run: InlineRun, line: (t: string) => string, firstOfList: boolean): string {
  return choose(run, true, (t) => {
    const l = line(t);
    const item = itemLine(l);
    if (t.includes("\n") || !item || !readsBackAs(parseInline(unescapeLineStart(item.text)), run)) return false;
    if (!firstOfList) return true;
    const b = onlyBlock(l);
    return b?.type === "list" && b.items.length === 1;
  });
}

function descriptionText(run: InlineRun, indent: string): string {
  return choose(run, true, (t) => {
    const l = indent + t;
    return (
      !t.includes("\n") &&
      !isBlank(l) &&
      !itemLine(l) &&
      readsBackAs(parseInline(unescapeLineStart(l.trim())), run)
    );
  });
}

/**
 * A line feed inside an item's text or a description (pasted text) continues
 * on a description line of the same item, so the lines after it stay in the
 * list instead of being read on their own. A blank line there would end the
 * list; it is left out (it holds only whitespace).
 */
function continued(t: string, indent: string): string {
  const [first, ...rest] = t.split(/\r?\n/);
  return [first, ...rest.filter((l) => !isBlank(l)).map((l) => indent + l)].join("\n");
}

export function serializeList(items: readonly ListItem[], ordered: boolean, depth: number, start = 1): string {
  const indent = "  ".repeat(depth);
  const lines: string[] = [];
  items.forEach((item, i) => {
    const marker = ordered ? `${start + i}.` : "-";
    const head = indent + marker + " ";
    const descIndent = indent + " ".repeat(marker.length + 1);
    const first = depth === 0 && i === 0;
    let line = head + continued(itemText(item.children, (t) => head + t, first), descIndent);
    // A first bullet line of delimiters only ("- ** ") would read as a divider; "+" cannot.
    if (first && !ordered && onlyBlock(line.split("\n")[0]!)?.type !== "list") line = "+" + line.slice(1);
    lines.push(line);
    for (const d of item.descriptions ?? []) {
      const text = descriptionText(d.children, descIndent);
      // An empty description would be a blank line and end the list.
      if (!isBlank(text)) lines.push(descIndent + continued(text, descIndent));
    }
    if (item.sublist && item.sublist.items.length > 0) {
      lines.push(serializeList(item.sublist.items, item.sublist.ordered, depth + 1, item.sublist.start));
    }
  });
  return lines.join("\n");
}

function cellText(run: InlineRun): string {
  return choose(run, false, (t) => {
    const cells = splitTableCells("| " + escapeTableCell(t) + " |");
    return !t.includes("\n") && cells.length === 1 && readsBackAs(parseInline(cells[0]!), run);
  });
}

const SEPARATOR_CELL = { left: ":---", center: ":---:", right: "---:" } as const;

export function serializeTable(
  headers: TableRow,
  rows: readonly TableRow[],
  widths?: readonly number[],
  alignments?: readonly ColumnAlign[],
): string {
  let head = headers;
  if (head.length === 0) {
    // A table needs a header line to be read as one; rows left without
    // headers (their columns were deleted from the header) keep their text
    // under empty header cells.
    const columns = Math.max(0, ...rows.map((r) => r.length));
    if (columns === 0) return "";
    head = Array.from({ length: columns }, () => emptyRun());
  }
  // A cell cannot hold a line feed: it is written as a space.
  const cell = (c: InlineRun) => escapeTableCell(cellText(c).replace(/\r?\n/g, " "));
  const line = (cells: TableRow) => (cells.length === 0 ? "|" : "| " + cells.map(cell).join(" | ") + " |");
  const separator = head.map((_, i) => {
    const align = alignments?.[i];
    return align ? SEPARATOR_CELL[align] : "---";
  });
  const lines = [line(head), "| " + separator.join(" | ") + " |", ...rows.map(line)];
  if (widths && headers.length > 0 && widths.length === headers.length) {
    const rounded = widths.map((w) => Math.round(w));
    if (rounded.every((w) => Number.isSafeInteger(w) && w > 0)) lines.push(`<!-- colwidths=${rounded.join(",")} -->`);
  }
  return lines.join("\n");
}

function codeBlockText(language: string, code: string): string {
  let run = 3;
  for (const l of code.split("\n")) {
    const t = l.trim();
    if (/^`{3,}$/.test(t)) run = Math.max(run, t.length + 1);
  }
  const fence = "`".repeat(run);
  // A language starting with a backtick would lengthen the fence's run.
  const lang = language.startsWith("`") ? " " + language : language;
  return fence + lang + "\n" + code + "\n" + fence;
}

function quoteText(block: Block & { type: "blockquote" }): string {
  const parts = block.children.map((c) =>
    serializeBlock(c)
      .split("\n")
      .map((l) => "> " + l)
      .join("\n"),
  );
  const tight = parts.join("\n");
  if (parts.length < 2) return tight;
  const reads = (t: string) => {
    const b = onlyBlock(t);
    return b?.type === "blockquote" && blockListsEquivalent(b.children, block.children);
  };
  // Quoted blocks on consecutive lines can run into each other (a paragraph
  // after a list reads as its description, a line with "|" after a table as
  // its row); a blank quote line keeps them apart.
  const loose = parts.join("\n> \n");
  if (reads(tight)) return tight;
  if (reads(loose)) return loose;
  return keepsCharacters([block], parseBlocks(tight)) ? tight : loose;
}

function writeBlock(block: Block): string {
  switch (block.type) {
    case "paragraph":
      return paragraphLine(block.children);
    case "heading": {
      const level = block.level;
      return prefixedLine("#".repeat(level) + " ", block.children, (b) => b.type === "heading" && b.level === level);
    }
    case "todo": {
      const checked = block.checked;
      return prefixedLine(checked ? "- [x] " : "- [ ] ", block.children, (b) => b.type === "todo" && b.checked === checked);
    }
    case "list":
      return serializeList(block.items, block.ordered, 0, block.start);
    case "blockquote":
      return quoteText(block);
    case "code-block":
      return codeBlockText(block.language, block.code);
    case "table":
      return serializeTable(block.headers, block.rows, block.columnWidths, block.alignments);
    case "image": {
      let s = "![" + block.alt + "](" + block.src + ")";
      const w = block.width === undefined ? 0 : Math.round(block.width);
      if (Number.isSafeInteger(w) && w > 0) s += `<!-- width=${w} -->`;
      const readable = !/[\]\n]/.test(block.alt) && block.src !== "" && !/[)\n]/.test(block.src);
      if (readable) return encodeEntities(s);
      // An embed's name read as both source and alternative text ("![[a.png|200x200]]")
      // may hold what the image form cannot; it goes back as the embed.
      const embed = "![[" + block.src + "]]";
      if (block.src === block.alt && !block.width && onlyBlock(encodeEntities(embed))?.type === "image") return encodeEntities(embed);
      // Any other image the image line cannot hold is kept as the text of a paragraph.
      return paragraphLine([textNode(s)]);
    }
    case "divider":
      return "---";
    default:
      return "";
  }
}

export const serializeBlock = memoByIdentity(writeBlock);

export function serializeBlocks(blocks: readonly Block[]): string {
  return blocks.map(serializeBlock).join("\n\n");
}
