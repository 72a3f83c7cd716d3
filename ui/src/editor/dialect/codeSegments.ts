// Cuts page text into code and non-code pieces, line by line, the way the
// block and inline readers find code: fenced blocks (also inside quotes) and
// backtick spans. The load pass rewrites only the non-code pieces, so a page
// that documents "[[links]]" or "![[embeds]]" in code keeps them as written.

import { backslashesBefore } from "./escapes";
import { closesFence, fenceRun } from "./lines";

export interface Segment {
  readonly text: string;
  readonly code: boolean;
  /** The segment starts its line. */
  readonly lineStart: boolean;
}

function quoteDepth(line: string): { depth: number; rest: string } {
  let depth = 0;
  let rest = line;
  while (rest.startsWith(">")) {
    rest = rest.replace(/^>\s?/, "");
    depth++;
  }
  return { depth, rest };
}

function stripQuotes(line: string, levels: number): string {
  let rest = line;
  for (let i = 0; i < levels && rest.startsWith(">"); i++) rest = rest.replace(/^>\s?/, "");
  return rest;
}

function inlineSegments(line: string): Segment[] {
  const out: Segment[] = [];
  let start = 0;
  let i = 0;
  while (i < line.length) {
    if (line[i] === "`" && backslashesBefore(line, i) % 2 === 0) {
      const close = line.indexOf("`", i + 1);
      if (close < 0) break;
      if (i > start) out.push({ text: line.slice(start, i), code: false, lineStart: start === 0 });
      out.push({ text: line.slice(i, close + 1), code: true, lineStart: i === 0 });
      start = close + 1;
      i = close + 1;
    } else {
      i++;
    }
  }
  if (start < line.length || out.length === 0) out.push({ text: line.slice(start), code: false, lineStart: start === 0 });
  return out;
}

/** Calls `code` for each line of a fence (its opening and closing lines too) and `plain` for every other line. */
function eachLine(text: string, code: (line: string) => void, plain: (line: string) => void): void {
  let fence: { run: number; depth: number } | null = null;
  for (const line of text.split("\n")) {
    if (fence) {
      const { depth } = quoteDepth(line);
      if (depth >= fence.depth) {
        if (closesFence(stripQuotes(line, fence.depth), fence.run)) fence = null;
        code(line);
        continue;
      }
      fence = null;
    }
    const { depth, rest } = quoteDepth(line);
    const run = fenceRun(rest);
    if (run > 0) {
      fence = { run, depth };
      code(line);
      continue;
    }
    plain(line);
  }
}

/** One list of segments per line (lines split at line feeds). */
export function segmentLines(text: string): Segment[][] {
  const result: Segment[][] = [];
  eachLine(
    text,
    (line) => result.push([{ text: line, code: true, lineStart: true }]),
    (line) => result.push(inlineSegments(line)),
  );
  return result;
}

/** Rewrites the non-code pieces of a text. */
export function mapOutsideCode(text: string, rewrite: (piece: string, lineStart: boolean) => string): string {
  const out: string[] = [];
  // A line without a backtick is one piece: a long page is read without a list of pieces per line.
  eachLine(
    text,
    (line) => out.push(line),
    (line) =>
      out.push(line.includes("`") ? inlineSegments(line).map((s) => (s.code ? s.text : rewrite(s.text, s.lineStart))).join("") : rewrite(line, true)),
  );
  return out.join("\n");
}
