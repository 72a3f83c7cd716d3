// Line tests shared by the block reader and the writer. Whitespace is what the
// web platform's \s and trim() mean (Unicode white space and line separators).

export function splitLines(text: string): string[] {
  return text.replace(/\r\n/g, "\n").split("\n");
}

export function isBlank(line: string): boolean {
  return line.trim() === "";
}

/** Leading whitespace characters; a tab counts as one. */
export function indentOf(line: string): number {
  return line.length - line.trimStart().length;
}

/** Three or more "-", "*" or "_", mixed, with optional whitespace around each, and nothing else. */
export function isDivider(line: string): boolean {
  let marks = 0;
  for (const ch of line) {
    if (ch === "-" || ch === "*" || ch === "_") marks++;
    else if (ch.trim() !== "") return false;
  }
  return marks >= 3;
}

export interface ItemLine {
  readonly indent: number;
  readonly ordered: boolean;
  readonly text: string;
  /** The number of a numbered item ("3." gives 3). */
  readonly number?: number;
}

// The text may hold any character, a line separator included, so that an item
// holding one stays an item.
const ITEM_LINE = /^(\s*)([-*+]|\d+\.)\s+([^]*)$/;

export function itemLine(line: string): ItemLine | null {
  const m = ITEM_LINE.exec(line);
  if (!m) return null;
  const ordered = m[2]!.endsWith(".");
  const read = { indent: m[1]!.length, ordered, text: m[3]! };
  return ordered ? { ...read, number: parseInt(m[2]!, 10) } : read;
}

/** The backtick run a fence opens with (3 or more), or 0 when the line opens no fence. */
export function fenceRun(line: string): number {
  const t = line.trim();
  if (!t.startsWith("```")) return 0;
  let n = 0;
  while (t[n] === "`") n++;
  return n;
}

/** A line that closes a fence of `run` backticks: only backticks, at least as many. */
export function closesFence(line: string, run: number): boolean {
  const t = line.trim();
  return t.length >= run && /^`+$/.test(t);
}
