// Whether two documents say the same thing: the same text with the same marks,
// links and structure, however the runs happen to be cut into nodes. The page
// writer uses it to check that what it wrote reads back; tests use it for
// round trips.

import { sameMarkSet, textNode } from "./inline";
import { memoByIdentity } from "./memo";
import type { Block, InlineNode, InlineRun, ListBlock } from "./types";

/**
 * The run with empty text nodes dropped (an empty code span is kept: it is
 * written and read back as one), equal-mark neighbours merged, link children
 * joined into one unmarked node and empty aliases dropped. The writer asks for
 * the same run's form several times while it checks its output.
 */
export const canonicalRun = memoByIdentity(canonicalize);

// A run that is canonical already (most are: the reader makes them so) is given back as it is:
// the writer asks for the form of every run it writes and of every candidate it reads back.
function canonicalize(run: InlineRun): InlineRun {
  const out: InlineNode[] = [];
  let same = run.length > 0;
  for (const node of run) {
    let n: InlineNode = node;
    if (n.type === "text" && n.text === "" && !n.marks.includes("code")) {
      same = false;
      continue;
    }
    if (n.type === "link" && !(n.children.length === 1 && n.children[0]!.marks.length === 0)) {
      n = { type: "link", url: n.url, children: [textNode(n.children.map((c) => c.text).join(""))] };
      same = false;
    }
    if (n.type === "wikilink" && n.alias !== undefined && !n.alias) {
      n = { type: "wikilink", target: n.target };
      same = false;
    }
    const prev = out[out.length - 1];
    if (n.type === "text" && prev?.type === "text" && sameMarkSet(prev.marks, n.marks)) {
      out[out.length - 1] = textNode(prev.text + n.text, prev.marks);
      same = false;
    } else {
      out.push(n);
    }
  }
  if (same) return run;
  return out.length === 0 ? [textNode("")] : out;
}

function nodesEqual(a: InlineNode, b: InlineNode): boolean {
  if (a.type === "text" && b.type === "text") return a.text === b.text && sameMarkSet(a.marks, b.marks);
  if (a.type === "wikilink" && b.type === "wikilink") return a.target === b.target && (a.alias ?? "") === (b.alias ?? "");
  if (a.type === "link" && b.type === "link") return a.url === b.url && a.children[0]!.text === b.children[0]!.text;
  return false;
}

export function runsEquivalent(a: InlineRun, b: InlineRun): boolean {
  const x = canonicalRun(a);
  const y = canonicalRun(b);
  return x.length === y.length && x.every((n, i) => nodesEqual(n, y[i]!));
}

/**
 * Whether a run just read back from written text is equivalent to `run`. The run read back is
 * looked at once and dropped: its canonical form is not remembered, only that of `run`.
 */
export function readsBackAs(read: InlineRun, run: InlineRun): boolean {
  const x = canonicalize(read);
  const y = canonicalRun(run);
  return x.length === y.length && x.every((n, i) => nodesEqual(n, y[i]!));
}

function rowsEquivalent(a: readonly InlineRun[], b: readonly InlineRun[]): boolean {
  return a.length === b.length && a.every((c, i) => runsEquivalent(c, b[i]!));
}

function listsEquivalent(a: ListBlock | undefined, b: ListBlock | undefined): boolean {
  const ai = a?.items ?? [];
  const bi = b?.items ?? [];
  if (ai.length !== bi.length) return false;
  if (ai.length > 0 && a!.ordered !== b!.ordered) return false;
  if (ai.length > 0 && a!.ordered && (a!.start ?? 1) !== (b!.start ?? 1)) return false;
  return ai.every((x, i) => {
    const y = bi[i]!;
    const xd = x.descriptions ?? [];
    const yd = y.descriptions ?? [];
    return (
      runsEquivalent(x.children, y.children) &&
      xd.length === yd.length &&
      xd.every((d, j) => runsEquivalent(d.children, yd[j]!.children)) &&
      listsEquivalent(x.sublist, y.sublist)
    );
  });
}

export function blocksEquivalent(a: Block, b: Block): boolean {
  switch (a.type) {
    case "paragraph":
      return b.type === "paragraph" && runsEquivalent(a.children, b.children);
    case "heading":
      return b.type === "heading" && a.level === b.level && runsEquivalent(a.children, b.children);
    case "todo":
      return b.type === "todo" && a.checked === b.checked && runsEquivalent(a.children, b.children);
    case "list":
      return b.type === "list" && a.ordered === b.ordered && listsEquivalent(a, b);
    case "blockquote":
      return b.type === "blockquote" && blockListsEquivalent(a.children, b.children);
    case "code-block":
      return b.type === "code-block" && a.language === b.language && a.code === b.code;
    case "table": {
      if (b.type !== "table") return false;
      const aw = a.columnWidths ?? [];
      const bw = b.columnWidths ?? [];
      return (
        rowsEquivalent(a.headers, b.headers) &&
        a.rows.length === b.rows.length &&
        a.rows.every((r, i) => rowsEquivalent(r, b.rows[i]!)) &&
        aw.length === bw.length &&
        aw.every((w, i) => w === bw[i]) &&
        a.headers.every((_, i) => (a.alignments?.[i] ?? null) === (b.alignments?.[i] ?? null))
      );
    }
    case "image":
      return b.type === "image" && a.src === b.src && a.alt === b.alt && (a.width || 0) === (b.width || 0);
    case "divider":
      return b.type === "divider";
  }
}

export function blockListsEquivalent(a: readonly Block[], b: readonly Block[]): boolean {
  return a.length === b.length && a.every((x, i) => blocksEquivalent(x, b[i]!));
}

/** Every string the document holds, for counting characters. */
export function documentStrings(blocks: readonly Block[]): string[] {
  const out: string[] = [];
  const run = (r: InlineRun) => {
    for (const n of r) {
      if (n.type === "text") out.push(n.text);
      else if (n.type === "wikilink") out.push(n.target, n.alias ?? "");
      else out.push(n.url, ...n.children.map((c) => c.text));
    }
  };
  const list = (l: ListBlock) => {
    for (const it of l.items) {
      run(it.children);
      for (const d of it.descriptions ?? []) run(d.children);
      if (it.sublist) list(it.sublist);
    }
  };
  for (const b of blocks) {
    switch (b.type) {
      case "paragraph":
      case "heading":
      case "todo":
        run(b.children);
        break;
      case "list":
        list(b);
        break;
      case "blockquote":
        out.push(...documentStrings(b.children));
        break;
      case "code-block":
        out.push(b.language, b.code);
        break;
      case "table":
        b.headers.forEach(run);
        b.rows.forEach((r) => r.forEach(run));
        break;
      case "image":
        out.push(b.alt, b.src);
        break;
      case "divider":
        break;
    }
  }
  return out;
}

/** Counts of every non-whitespace character (by code point). */
export function characterCounts(strings: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const s of strings) for (const c of s) if (c.trim() !== "") counts.set(c, (counts.get(c) ?? 0) + 1);
  return counts;
}

/** Characters whose count fell from `before` to `after`. */
export function lostCharacters(before: Map<string, number>, after: Map<string, number>): string[] {
  const lost: string[] = [];
  for (const [c, n] of before) if ((after.get(c) ?? 0) < n) lost.push(c);
  return lost;
}

/** Whether `after` holds at least every non-whitespace character of `before`. */
export function keepsCharacters(before: readonly Block[], after: readonly Block[]): boolean {
  return lostCharacters(characterCounts(documentStrings(before)), characterCounts(documentStrings(after))).length === 0;
}
