// The block grammar of the page dialect: line-based, every non-blank line ends
// up in some block, and the parser never fails.

import { emptyParagraph, paragraph } from "../model/blocks";
import type { Block, ColumnAlign, ListBlock, ListItem, ParagraphBlock, TableBlock } from "../model/types";
import { decodeEntities } from "./entities";
import { splitTableCells, unescapeLineStart } from "./escapes";
import { closesFence, fenceRun, indentOf, isBlank, isDivider, itemLine, splitLines } from "./lines";
import { parseInline } from "./parseInline";

const HEADING = /^(#{1,6})\s+(.+)$/;
const IMAGE = /^!\[([^\]]*)\]\(([^)]+)\)(?:\s*<!--\s*width=(\d+)\s*-->)?\s*$/;
const EMBED = /^!\[\[([^\]]+)\]\]\s*$/;
// Like an item line, a to-do's content may hold any character.
const TODO = /^\s*[-*+]\s+\[([ xX])\]\s+([^]*)$/;
const COLUMN_WIDTHS = /^\s*<!--\s*colwidths=\s*(\d+(?:\.\d+)?(?:\s*,\s*\d+(?:\.\d+)?)*)\s*-->\s*$/;

/**
 * Quotes and lists nest at most this deep. Reading recurses once per level, so
 * a page of thousands of ">" or of ever deeper items must not exhaust the
 * stack; deeper lines keep their text at the deepest level.
 */
export const MAX_NESTING = 100;

function textParagraph(text: string): ParagraphBlock {
  return paragraph(parseInline(unescapeLineStart(text)));
}

/**
 * A separator line under a table's header: pipes, dashes, colons and
 * whitespace only, with at least one pipe and one dash or colon after an
 * optional leading pipe. A line such as "---" or "- item" under "a | b" is
 * no separator, so that line and the one above keep their text.
 */
function isTableSeparator(line: string): boolean {
  return /^\s*\|?\s*[-:]/.test(line) && /^[\s|:-]+$/.test(line) && line.includes("|");
}

function imageBlock(m: RegExpExecArray): Block {
  const width = m[3] === undefined ? NaN : parseInt(m[3], 10);
  const block = { type: "image" as const, src: decodeEntities(m[2]!), alt: decodeEntities(m[1]!) };
  return Number.isSafeInteger(width) && width > 0 ? { ...block, width } : block;
}

export function parseBlocks(text: string): Block[] {
  return parseLines(splitLines(text), 0);
}

function parseLines(lines: readonly string[], depth: number): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (isBlank(line)) {
      i++;
      continue;
    }

    const run = fenceRun(line);
    if (run > 0) {
      const language = line.trim().slice(run).trim();
      let j = i + 1;
      while (j < lines.length && !closesFence(lines[j]!, run)) j++;
      blocks.push({ type: "code-block", language, code: lines.slice(i + 1, j).join("\n") });
      i = j + 1;
      continue;
    }

    if (isDivider(line)) {
      blocks.push({ type: "divider" });
      i++;
      continue;
    }

    let m = HEADING.exec(line);
    if (m) {
      blocks.push({ type: "heading", level: m[1]!.length, children: parseInline(m[2]!) });
      i++;
      continue;
    }

    m = IMAGE.exec(line);
    if (m) {
      blocks.push(imageBlock(m));
      i++;
      continue;
    }

    m = EMBED.exec(line);
    if (m) {
      const name = decodeEntities(m[1]!);
      blocks.push({ type: "image", src: name, alt: name });
      i++;
      continue;
    }

    m = TODO.exec(line);
    if (m) {
      blocks.push({ type: "todo", checked: m[1] !== " ", children: parseInline(m[2]!) });
      i++;
      continue;
    }

    const item = itemLine(line);
    if (item) {
      const { block, next } = parseListBlock(lines, i, item.ordered, depth);
      blocks.push(block);
      i = next;
      continue;
    }

    if (line.startsWith(">") && depth < MAX_NESTING) {
      let j = i;
      const inner: string[] = [];
      while (j < lines.length && lines[j]!.startsWith(">")) {
        inner.push(lines[j]!.replace(/^>\s?/, ""));
        j++;
      }
      blocks.push({ type: "blockquote", children: parseLines(inner, depth + 1) });
      i = j;
      continue;
    }

    if (line.includes("|") && i + 1 < lines.length && isTableSeparator(lines[i + 1]!) && splitTableCells(line).length > 0) {
      let j = i + 2;
      while (j < lines.length && lines[j]!.includes("|")) j++;
      const table = parseTableBlock(lines.slice(i, j));
      const widths = j < lines.length ? columnWidthsOf(lines[j]!) : null;
      if (widths) {
        j++;
        blocks.push(widths.length === table.headers.length ? { ...table, columnWidths: widths } : table);
      } else {
        blocks.push(table);
      }
      i = j;
      continue;
    }

    blocks.push(textParagraph(line));
    i++;
  }
  return blocks.length === 0 ? [emptyParagraph()] : blocks;
}

/** The values of a column-widths annotation line, when every one is a number above 0. */
function columnWidthsOf(line: string): number[] | null {
  const m = COLUMN_WIDTHS.exec(line);
  if (!m) return null;
  const values = m[1]!.split(",").map((v) => parseInt(v.trim(), 10));
  return values.every((v) => Number.isSafeInteger(v) && v > 0) ? values : null;
}

export interface ParsedList {
  readonly block: ListBlock;
  readonly next: number;
}

/**
 * Reads a list from an item line. Nesting depends only on whether a line is
 * indented more or less than the list's base, not by how much.
 */
export function parseListBlock(lines: readonly string[], start: number, ordered: boolean, depth = 0): ParsedList {
  const base = indentOf(lines[start]!);
  const items: ListItem[] = [];
  let i = start;
  while (i < lines.length) {
    const item = itemLine(lines[i]!);
    if (!item || item.indent < base) break;
    const deepest = depth >= MAX_NESTING;
    if (item.indent > base && !deepest) {
      if (items.length === 0) break;
      const nested = parseListBlock(lines, i, item.ordered, depth + 1);
      const last = items[items.length - 1]!;
      // A second run of nested lines under the same item (the kinds alternate,
      // or the indentation falls back without reaching the base) joins the
      // sublist it already has instead of replacing it.
      const sublist = last.sublist
        ? { ...last.sublist, items: [...last.sublist.items, ...nested.block.items] }
        : nested.block;
      items[items.length - 1] = { ...last, sublist };
      i = nested.next;
      continue;
    }
    if (item.ordered !== ordered && !deepest) break;
    i++;
    const descriptions: ParagraphBlock[] = [];
    while (i < lines.length && !isBlank(lines[i]!) && !itemLine(lines[i]!) && indentOf(lines[i]!) > base) {
      descriptions.push(textParagraph(lines[i]!.trim()));
      i++;
    }
    const children = parseInline(unescapeLineStart(item.text));
    items.push(descriptions.length > 0 ? { type: "list-item", children, descriptions } : { type: "list-item", children });
  }
  const block: ListBlock = { type: "list", ordered, items };
  // A numbered list keeps the number it starts at ("3. item" is written back as "3.").
  const number = ordered ? itemLine(lines[start]!)?.number : undefined;
  const numbered = number !== undefined && number !== 1 && Number.isSafeInteger(number);
  return { block: numbered ? { ...block, start: number } : block, next: i };
}

/** A separator cell's alignment: ":--" left, "--:" right, ":-:" centre. */
function columnAlign(cell: string): ColumnAlign {
  const left = cell.startsWith(":");
  const right = cell.length > 1 && cell.endsWith(":");
  if (left && right) return "center";
  if (right) return "right";
  return left ? "left" : null;
}

/** Header line, separator line (read for the columns' alignments only), body lines. */
export function parseTableBlock(lines: readonly string[]): TableBlock {
  const cells = (line: string) => splitTableCells(line).map((cell) => parseInline(cell));
  const headers = cells(lines[0] ?? "");
  const table: TableBlock = { type: "table", headers, rows: lines.slice(2).map(cells) };
  const separator = splitTableCells(lines[1] ?? "");
  const alignments = headers.map((_, i) => columnAlign(separator[i] ?? ""));
  return alignments.some((a) => a !== null) ? { ...table, alignments } : table;
}
