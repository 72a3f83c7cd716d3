// Seeded random documents for property tests.
//
// "canonical" documents hold only what the page dialect can express exactly
// (no line breaks inside runs, no whitespace where the dialect trims, no empty
// headings or descriptions), so writing and reading one must give it back.
// "wild" documents hold anything, and writing one must at least keep every
// character.

import { canonicalRun } from "../model/equivalence";
import { textNode } from "../model/inline";
import type { Block, InlineNode, InlineRun, ListBlock, ListItem, Mark, ParagraphBlock, TableBlock } from "../model/types";
import { MARKS } from "../model/types";

export class Rng {
  private s: number;
  constructor(seed: number) {
    this.s = seed >>> 0;
  }
  next(): number {
    // mulberry32
    this.s = (this.s + 0x6d2b79f5) >>> 0;
    let x = this.s;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  }
  int(n: number): number {
    return Math.floor(this.next() * n);
  }
  chance(p: number): boolean {
    return this.next() < p;
  }
  pick<T>(xs: readonly T[]): T {
    return xs[this.int(xs.length)]!;
  }
}

const PLAIN = ["a", "b", "c", "中", "文", "😀", "1", "2", "x"];
const PUNCT = ["*", "_", "~", "`", "[", "]", "(", ")", "!", "|", "\\", "#", "-", "+", ">", ".", ":", "&", "&#65;", "&#x4e2d;", "<"];
const SPACES = [" ", " ", "\u3000", "\t"];
// A lone carriage return at a line end would join the line feed after it (whitespace only).
const BREAKS = ["\n", "\r\n", "\u2028"];

export type Mode = "canonical" | "wild";

export class DocGen {
  constructor(
    readonly rng: Rng,
    readonly mode: Mode,
  ) {}

  private char(): string {
    const r = this.rng.next();
    if (r < 0.5) return this.rng.pick(PLAIN);
    if (r < 0.8) return this.rng.pick(PUNCT);
    if (r < 0.95 || this.mode === "canonical") return this.rng.pick(SPACES);
    return this.rng.pick(BREAKS);
  }

  string(max: number, exclude = ""): string {
    const n = this.rng.int(max + 1);
    let s = "";
    while (s.length < n) {
      const c = this.char();
      if (![...c].some((x) => exclude.includes(x))) s += c;
    }
    return s;
  }

  private marks(): Mark[] {
    const out: Mark[] = [];
    for (const m of MARKS) if (this.rng.chance(0.25)) out.push(m);
    return out;
  }

  node(): InlineNode {
    const r = this.rng.next();
    if (r < 0.1) {
      const target = this.string(5, this.mode === "canonical" ? "[]|" : "");
      const alias = this.rng.chance(0.5) ? this.string(4, this.mode === "canonical" ? "]" : "") : undefined;
      return alias === undefined ? { type: "wikilink", target } : { type: "wikilink", target, alias };
    }
    if (r < 0.2) return { type: "link", url: this.string(6), children: [textNode(this.string(5))] };
    const marks = this.marks();
    const exclude = this.mode === "canonical" && marks.includes("code") ? "`" : "";
    return textNode(this.string(8, exclude), marks);
  }

  run(max = 4): InlineNode[] {
    const n = 1 + this.rng.int(max);
    return Array.from({ length: n }, () => this.node());
  }

  /** A run whose displayed text neither starts nor ends with whitespace and is not empty. */
  trimmedRun(max = 4, allowEmpty = false): InlineRun {
    const run = this.run(max);
    if (this.mode === "wild") return run;
    const out = trimRun(run);
    if (!allowEmpty && out.every((n) => n.type === "text" && n.text.trim() === "")) return [textNode("x")];
    return out;
  }

  item(depth: number): ListItem {
    let item: ListItem = { type: "list-item", children: this.trimmedRun(3, true) };
    if (this.rng.chance(0.3)) {
      const descriptions: ParagraphBlock[] = Array.from({ length: 1 + this.rng.int(2) }, () => ({
        type: "paragraph",
        children: leadingMarksWithoutSpace(this.trimmedRun(3)),
      }));
      item = { ...item, descriptions };
    }
    if (depth < 2 && this.rng.chance(0.3)) item = { ...item, sublist: this.list(depth + 1) };
    return item;
  }

  list(depth = 0): ListBlock {
    const n = 1 + this.rng.int(3);
    return { type: "list", ordered: this.rng.chance(0.5), items: Array.from({ length: n }, () => this.item(depth)) };
  }

  table(): TableBlock {
    const cols = (this.mode === "canonical" ? 1 : 0) + this.rng.int(3);
    const cell = () => this.trimmedRun(2, true);
    const headers = Array.from({ length: cols }, cell);
    const rows = Array.from({ length: this.rng.int(3) }, () => Array.from({ length: this.rng.int(cols + 2) }, cell));
    const tb: TableBlock = { type: "table", headers, rows };
    return this.rng.chance(0.3) && cols > 0 ? { ...tb, columnWidths: headers.map(() => 1 + this.rng.int(400)) } : tb;
  }

  block(depth = 0): Block {
    const r = this.rng.int(depth > 0 ? 8 : 9);
    switch (r) {
      case 0:
        return { type: "heading", level: 1 + this.rng.int(6), children: this.trimmedRun() };
      case 1:
        return { type: "todo", checked: this.rng.chance(0.5), children: this.trimmedRun(3, true) };
      case 2:
        return this.list();
      case 3: {
        const language = this.mode === "canonical" ? this.string(4, "\n\r ").trim() : this.string(4);
        const code = Array.from({ length: this.rng.int(4) }, () =>
          this.rng.chance(0.2) ? "`".repeat(3 + this.rng.int(3)) + this.string(2, "\r\n\u2028") : this.string(6, "\r\n\u2028"),
        ).join("\n");
        return { type: "code-block", language, code: this.mode === "wild" ? code + this.string(2) : code };
      }
      case 4:
        return this.table();
      case 5: {
        const ex = this.mode === "canonical" ? "]\n\r\u2028" : "";
        const src = this.string(6, this.mode === "canonical" ? ")\n\r\u2028" : "") || "s";
        const img = { type: "image" as const, src, alt: this.string(5, ex) };
        return this.rng.chance(0.3) ? { ...img, width: 1 + this.rng.int(500) } : img;
      }
      case 6:
        return { type: "divider" };
      case 7:
        return { type: "paragraph", children: this.paragraphRun() };
      default: {
        const n = 1 + this.rng.int(3);
        return { type: "blockquote", children: Array.from({ length: n }, () => this.block(depth + 1)) };
      }
    }
  }

  private paragraphRun(): InlineRun {
    const run = leadingMarksWithoutSpace(this.run());
    if (this.mode === "wild") return run;
    return run.some((n) => n.type !== "text" || n.text.trim() !== "" || n.marks.includes("code")) ? run : [textNode("p")];
  }

  blocks(max = 8): Block[] {
    return Array.from({ length: 1 + this.rng.int(max) }, () => this.block());
  }
}

// A line that starts with a marked node whose text begins with whitespace
// ("* x*" for italic " x") reads as a list item: the one form of marks the
// dialect cannot write at the start of a line. Its characters are kept.
function leadingMarksWithoutSpace(original: InlineRun): InlineRun {
  const run = canonicalRun(original);
  const k = run.findIndex((n) => n.type !== "text" || n.marks.length > 0 || n.text.trim() !== "");
  const first = run[k];
  if (first?.type !== "text" || first.marks.length === 0 || first.text.trimStart() === first.text) return run;
  const text = first.text.trimStart();
  return [...run.slice(0, k), textNode(text === "" ? "m" : text, first.marks), ...run.slice(k + 1)];
}

function trimRun(run: InlineNode[]): InlineNode[] {
  // Trimming may empty a node and bare the next one's whitespace: repeat.
  let out = [...canonicalRun(run)];
  for (;;) {
    const first = out[0]!;
    const last = out[out.length - 1]!;
    const next = out.slice();
    if (first.type === "text") next[0] = textNode(first.text.trimStart(), first.marks);
    if (last.type === "text") {
      const l = next[next.length - 1] as typeof last;
      next[next.length - 1] = textNode(l.text.trimEnd(), l.marks);
    }
    const again = [...canonicalRun(next)];
    if (again.length === out.length && again.every((n, i) => n === out[i])) return out;
    if (JSON.stringify(again) === JSON.stringify(out)) return out;
    out = again;
  }
}

export { documentStrings, characterCounts, lostCharacters } from "../model/equivalence";
