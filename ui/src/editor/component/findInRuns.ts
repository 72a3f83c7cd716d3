// Finding in a page drawn run by run: matches are counted in each run's text as the model
// gives it, so runs not drawn count too; the run of the match asked for is drawn, and the
// match is found in its elements.

import type { Found } from "../find/surfaceHandle";
import { matchRanges, occurrences } from "../find/findText";
import type { Block } from "../model/types";
import { runElement } from "../view/mapping";
import { shownText } from "../view/shownText";

export function findInRuns(
  root: Element,
  blocks: readonly Block[],
  runs: readonly { start: number; end: number }[],
  reveal: (blockIndex: number) => void,
  query: string,
  index: number,
): Found {
  const counts = runs.map((r) => occurrences(blocks.slice(r.start, r.end).map(shownText).join(""), query).length);
  const count = counts.reduce((a, b) => a + b, 0);
  if (count === 0) return { count, ranges: [], current: null };
  let k = Math.min(index, count - 1);
  let r = 0;
  while (k >= counts[r]!) k -= counts[r++]!;
  reveal(runs[r]!.start);
  const run = runElement(root, runs[r]!.start);
  const local = run ? matchRanges(run, query) : [];
  return { count, ranges: matchRanges(root, query), current: local[Math.min(k, local.length - 1)] ?? null };
}
