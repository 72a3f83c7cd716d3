// Backslash escapes of the page dialect.
//
// A run of k backslashes directly before a character of the context's set reads
// as floor(k/2) backslashes; when k is odd the character is literal, when k is
// even it keeps its meaning. A run before any other character (or at the end)
// reads as itself, so a backslash in ordinary text ("C:\Users", "\d+") never
// changes. The writer escapes only where text would otherwise read back as
// something else (see serialize.ts), so most pages never see an escape.

/**
 * Characters that can start or end an inline form, and "-", which with the
 * delimiters can make a line read as a divider ("**--**").
 */
export const INLINE_ESCAPABLE = "*_~`[]!-";
/** Inside a link's text: its own brackets. */
export const LINK_TEXT_ESCAPABLE = "[]";
/** Inside a link's address: its closing parenthesis. */
export const URL_ESCAPABLE = ")";
/** Inside a table row: the cell separator. */
export const CELL_ESCAPABLE = "|";

export function backslashesBefore(text: string, index: number): number {
  let k = 0;
  while (index - k - 1 >= 0 && text.charCodeAt(index - k - 1) === 92) k++;
  return k;
}

export function isEscaped(text: string, index: number): boolean {
  return backslashesBefore(text, index) % 2 === 1;
}

/** The first index at or after `from` where `needle` starts with its first character unescaped. */
export function findUnescaped(text: string, needle: string, from: number): number {
  let p = text.indexOf(needle, from);
  while (p >= 0 && isEscaped(text, p)) p = text.indexOf(needle, p + 1);
  return p;
}

function backslashRun(text: string, i: number): number {
  let j = i;
  while (j < text.length && text.charCodeAt(j) === 92) j++;
  return j - i;
}

/**
 * Reads the escapes of `set` in a piece of text whose delimiters were already
 * found. `followedBy` is the character after the piece (its closing delimiter).
 */
export function unescapeChars(text: string, set: string, followedBy = ""): string {
  if (!text.includes("\\")) return text;
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (text.charCodeAt(i) !== 92) {
      out += text[i];
      i++;
      continue;
    }
    const k = backslashRun(text, i);
    const next = i + k < text.length ? text[i + k]! : followedBy;
    out += set.includes(next) && next !== "" ? "\\".repeat(k >> 1) : "\\".repeat(k);
    i += k;
  }
  return out;
}

/**
 * Writes text so that `unescapeChars` (or the inline reader) gives it back:
 * every character of `set` gets a backslash, and a run of backslashes before
 * such a character (or before `followedBy`) is doubled.
 */
export function escapeChars(text: string, set: string, followedBy = ""): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "\\") {
      const k = backslashRun(text, i);
      const next = i + k < text.length ? text[i + k]! : followedBy;
      out += "\\".repeat(next !== "" && set.includes(next) ? 2 * k : k);
      i += k;
      continue;
    }
    out += set.includes(c) ? "\\" + c : c;
    i++;
  }
  return out;
}

// Line starts. A paragraph, a list item's text or a description whose text
// begins like a block marker is written with a backslash before the marker
// ("\# not a heading", "1\. not a list"). The reader halves such a run. The
// markers here are none of INLINE_ESCAPABLE, so no backslash is read twice.

const LINE_START_MARKER = /^(\s*)(\\+)([#+>])/;
const LINE_START_NUMBER = /^(\s*)(\d+)(\\+)\./;

export function unescapeLineStart(s: string): string {
  let m = LINE_START_MARKER.exec(s);
  if (m) return m[1]! + "\\".repeat(m[2]!.length >> 1) + m[3]! + s.slice(m[0].length);
  m = LINE_START_NUMBER.exec(s);
  if (m) return m[1]! + m[2]! + "\\".repeat(m[3]!.length >> 1) + "." + s.slice(m[0].length);
  return s;
}

/** The line with its leading "#", "-", "+", ">" or "N." escaped; null when it has none. */
export function escapeBlockMarker(t: string): string | null {
  let m = /^(\s*)(\\*)([#+>])/.exec(t);
  if (m) return m[1]! + "\\".repeat(2 * m[2]!.length + 1) + m[3]! + t.slice(m[0].length);
  m = /^(\s*)(\d+)(\\*)\./.exec(t);
  if (m) return m[1]! + m[2]! + "\\".repeat(2 * m[3]!.length + 1) + "." + t.slice(m[0].length);
  m = /^(\s*)(\\*)-/.exec(t);
  if (m) return m[1]! + "\\".repeat(2 * m[2]!.length + 1) + "-" + t.slice(m[0].length);
  return null;
}

/**
 * Puts a backslash before the block marker a written line starts with, for a
 * line whose first character is literal text. Null when there is no marker.
 */
export function escapeLineStart(t: string): string | null {
  const marker = escapeBlockMarker(t);
  if (marker !== null) return marker;
  const m = /^(\s*)([*_~`[\]!-])/.exec(t);
  if (m) return m[1]! + "\\" + m[2]! + t.slice(m[0].length);
  return null;
}

// Table rows.

/** A row's cells: split at every unescaped "|", outer empty pieces dropped, each piece read and trimmed. */
export function splitTableCells(line: string): string[] {
  const t = line.trim();
  const pieces: { text: string; atSeparator: boolean }[] = [];
  let start = 0;
  for (let i = 0; i < t.length; i++) {
    if (t[i] === "|" && !isEscaped(t, i)) {
      pieces.push({ text: t.slice(start, i), atSeparator: true });
      start = i + 1;
    }
  }
  pieces.push({ text: t.slice(start), atSeparator: false });
  if (pieces[0]!.text === "") pieces.shift();
  if (pieces.length > 0 && pieces[pieces.length - 1]!.text === "") pieces.pop();
  return pieces.map((p) => unescapeChars(p.text, CELL_ESCAPABLE, p.atSeparator ? "|" : "").trim());
}

export function escapeTableCell(text: string): string {
  return escapeChars(text, CELL_ESCAPABLE);
}
