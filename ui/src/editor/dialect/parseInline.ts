// The inline grammar of the page dialect: five paired delimiters, wikilinks,
// links, and backslash escapes. Anything that does not complete a form stays
// literal text, so reading never fails and never loses a character.

import { textNode } from "../model/inline";
import type { InlineNode, InlineRun, Mark } from "../model/types";
import { decodeEntities } from "./entities";
import {
  INLINE_ESCAPABLE,
  LINK_TEXT_ESCAPABLE,
  URL_ESCAPABLE,
  backslashesBefore,
  findUnescaped,
  isEscaped,
  unescapeChars,
} from "./escapes";

/**
 * The first `delimiter` at or after `start` that is not escaped by a backslash
 * and not inside a code span: a code span binds tighter than the marks around
 * it, so "*see `a*b`*" is italic around the code "a*b".
 */
export function findCloser(text: string, start: number, delimiter: string): number | null {
  let p = start;
  while (p < text.length) {
    if (text[p] === "`" && !isEscaped(text, p)) {
      const close = text.indexOf("`", p + 1);
      if (close < 0) break;
      p = close + 1;
      continue;
    }
    if (text.startsWith(delimiter, p) && !isEscaped(text, p)) return p;
    p++;
  }
  const q = findUnescaped(text, delimiter, p);
  return q < 0 ? null : q;
}

function addMarks(nodes: InlineRun, marks: readonly Mark[]): InlineNode[] {
  return nodes.map((n) => {
    if (n.type !== "text") return n;
    // Most text inside a form carries no mark of its own: it shares the form's list.
    if (n.marks.length === 0) return textNode(n.text, marks);
    const added = marks.filter((m) => !n.marks.includes(m));
    return added.length === 0 ? n : textNode(n.text, [...n.marks, ...added]);
  });
}

interface Paired {
  readonly open: string;
  readonly marks: readonly Mark[];
}

// The nodes read share these lists: they are frozen, as every record of a document is immutable.
const marksOf = (...marks: Mark[]): readonly Mark[] => Object.freeze(marks);

// Tried in this order at each index. "***" is bold and italic together, which
// the writer produces for a node carrying both marks.
const PAIRED_BEFORE_ITALIC: readonly Paired[] = [
  { open: "***", marks: marksOf("bold", "italic") },
  { open: "**", marks: marksOf("bold") },
];
const PAIRED_AFTER_ITALIC: readonly Paired[] = [{ open: "~~", marks: marksOf("strikethrough") }];
const UNDERLINE: Paired = { open: "__", marks: marksOf("underline") };
const ITALIC = marksOf("italic");
const CODE = marksOf("code");

const BRACKETS = /[[\]]/g;

function nextUnescapedBracket(text: string, from: number): number {
  BRACKETS.lastIndex = from;
  for (let m = BRACKETS.exec(text); m; m = BRACKETS.exec(text)) if (!isEscaped(text, m.index)) return m.index;
  return -1;
}

const FORM_START = "\\[*~`_";

/** The first index at or after `from` of a character that can start a form, or the text's length. */
function nextFormStart(text: string, from: number): number {
  for (let j = from; j < text.length; j++) {
    const c = text.charCodeAt(j);
    // \ [ * ~ ` _
    if (c === 92 || c === 91 || c === 42 || c === 126 || c === 96 || c === 95) return j;
  }
  return text.length;
}

/**
 * `followedBy` is the character after the text when it is the content of a
 * form: a backslash run at its end stands before the closing delimiter.
 */
export function parseInline(text: string, followedBy = ""): InlineRun {
  const nodes: InlineNode[] = [];
  let pending = "";
  const flush = () => {
    if (pending !== "") nodes.push(textNode(decodeEntities(pending)));
    pending = "";
  };

  // A paired form at i: content between the opener and the first unescaped closer after it, not empty.
  const paired = (i: number, form: Paired): number | null => {
    if (!text.startsWith(form.open, i)) return null;
    const from = i + form.open.length;
    const close = findCloser(text, from, form.open);
    if (close === null || close <= from) return null;
    flush();
    nodes.push(...addMarks(parseInline(text.slice(from, close), form.open[0]), form.marks));
    return close + form.open.length;
  };

  let i = 0;
  while (i < text.length) {
    const c = text[i]!;

    // Plain text up to the next character that can start a form is taken whole.
    if (!FORM_START.includes(c)) {
      const j = nextFormStart(text, i);
      pending += text.slice(i, j);
      i = j;
      continue;
    }

    if (c === "\\") {
      let k = 0;
      while (text[i + k] === "\\") k++;
      const next = text[i + k] ?? followedBy;
      if (next !== "" && INLINE_ESCAPABLE.includes(next)) {
        pending += "\\".repeat(k >> 1);
        if (k % 2 === 1 && i + k < text.length) {
          pending += next;
          i += k + 1;
        } else {
          i += k;
        }
      } else {
        pending += "\\".repeat(k);
        i += k;
      }
      continue;
    }

    if (text.startsWith("[[", i)) {
      const close = text.indexOf("]]", i + 2);
      // A wikilink starts at its own "[[": in "[[[a]]" the first "[" is text.
      const inner = close < 0 ? "" : text.slice(i + 2, close);
      const bar = inner.indexOf("|");
      if (close >= 0 && !(bar < 0 ? inner : inner.slice(0, bar)).includes("[")) {
        flush();
        nodes.push(
          bar < 0
            ? { type: "wikilink", target: decodeEntities(inner) }
            : { type: "wikilink", target: decodeEntities(inner.slice(0, bar)), alias: decodeEntities(inner.slice(bar + 1)) },
        );
        i = close + 2;
        continue;
      }
    }

    if (c === "[" && !(i > 0 && text[i - 1] === "!" && backslashesBefore(text, i - 1) % 2 === 0)) {
      // A link's text holds no unescaped bracket: in "[1] see [Page](x)" the link starts at the second "[".
      const mid = nextUnescapedBracket(text, i + 1);
      const end = mid < 0 || !text.startsWith("](", mid) ? -1 : findUnescaped(text, ")", mid + 2);
      if (end >= 0) {
        const label = unescapeChars(text.slice(i + 1, mid), LINK_TEXT_ESCAPABLE, "]");
        const url = unescapeChars(text.slice(mid + 2, end), URL_ESCAPABLE, ")");
        flush();
        nodes.push({ type: "link", url: decodeEntities(url), children: [textNode(decodeEntities(label))] });
        i = end + 1;
        continue;
      }
    }

    let next: number | null = null;
    for (const form of PAIRED_BEFORE_ITALIC) {
      next = paired(i, form);
      if (next !== null) break;
    }
    if (next === null && c === "*" && text[i + 1] !== "*") {
      const close = findCloser(text, i + 1, "*");
      if (close !== null) {
        flush();
        nodes.push(...addMarks(parseInline(text.slice(i + 1, close), "*"), ITALIC));
        next = close + 1;
      }
    }
    if (next === null) for (const form of PAIRED_AFTER_ITALIC) next ??= paired(i, form);
    if (next === null && c === "`") {
      const close = text.indexOf("`", i + 1);
      if (close >= 0) {
        flush();
        nodes.push(textNode(text.slice(i + 1, close), CODE));
        next = close + 1;
      }
    }
    next ??= paired(i, UNDERLINE);

    if (next !== null) {
      i = next;
    } else {
      pending += c;
      i++;
    }
  }
  flush();
  return nodes.length === 0 ? [textNode("")] : nodes;
}
