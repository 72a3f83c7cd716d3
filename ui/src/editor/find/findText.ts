// Finding a query in the text the editor shows, and in the page's Markdown.

/** Start offsets of the non-overlapping exact occurrences of `query`, left to right. */
export function occurrences(text: string, query: string): number[] {
  const out: number[] = [];
  if (query === "") return out;
  for (let i = text.indexOf(query); i >= 0; i = text.indexOf(query, i + query.length)) out.push(i);
  return out;
}

export function replaceOne(text: string, query: string, replacement: string, index: number): { text: string; count: number } | null {
  const found = occurrences(text, query);
  if (found.length === 0) return null;
  const at = found[Math.min(index, found.length - 1)]!;
  return { text: text.slice(0, at) + replacement + text.slice(at + query.length), count: found.length };
}

export function replaceAll(text: string, query: string, replacement: string): string | null {
  if (query === "" || !text.includes(query)) return null;
  return text.split(query).join(replacement);
}

export function counterText(query: string, count: number, index: number): string {
  if (query === "") return "";
  if (count === 0) return "0/0";
  return `${Math.min(index, count - 1) + 1}/${count}`;
}

/** Ranges of the matches over the text nodes under a root; a match may span nodes. */
export function matchRanges(root: Element, query: string): Range[] {
  if (query === "") return [];
  const nodes: Text[] = [];
  const starts: number[] = [];
  let joined = "";
  const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push(n as Text);
    starts.push(joined.length);
    joined += (n as Text).data;
  }
  const locate = (pos: number): [Text, number] | null => {
    let lo = 0;
    let hi = starts.length - 1;
    if (hi < 0) return null;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid]! <= pos) lo = mid;
      else hi = mid - 1;
    }
    const node = nodes[lo]!;
    return [node, Math.min(pos - starts[lo]!, node.length)];
  };
  const ranges: Range[] = [];
  for (const at of occurrences(joined, query)) {
    const a = locate(at);
    const b = locate(at + query.length);
    if (!a || !b) continue;
    try {
      const r = root.ownerDocument.createRange();
      r.setStart(a[0], a[1]);
      r.setEnd(b[0], b[1]);
      ranges.push(r);
    } catch {
      // A range the page refuses is skipped.
    }
  }
  return ranges;
}
