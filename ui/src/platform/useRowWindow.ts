// A long list of rows of one height drawn only where it can be seen: the rows in view, some to
// spare on either side, and spacers as tall as the rows left out. The row height is measured on
// the first row drawn. A list that knows the height its rows should have draws the rows a window
// could show at once and measures them after they are painted, so its first draw forces no
// layout; otherwise only one row is drawn until then, and the rows in view follow before the
// first paint. Without a layout (no height, or a test document) the first rows are drawn.

import { useLayoutEffect, useRef, useState } from "react";

const SPARE_ROWS = 30;
const ROWS_WITHOUT_LAYOUT = 150;

export interface RowWindow {
  readonly start: number;
  readonly end: number;
  /** Padding above and below the drawn rows, standing for the rows left out. */
  readonly spacer: { readonly paddingTop: number; readonly paddingBottom: number };
}

export function useRowWindow(
  scroller: React.RefObject<HTMLElement | null>,
  list: React.RefObject<HTMLElement | null>,
  count: number,
  rowSelector: string,
  expectedRowHeight = 0,
): RowWindow {
  // Not measured yet: the first draw of a long list would otherwise build every row it may
  // need before it knows how many fit, most of them thrown away at once.
  const [view, setView] = useState({ top: 0, height: -1, rowHeight: 0 });
  const guess = view.height < 0 && expectedRowHeight > 0 && window.innerHeight > 0;
  const guessing = useRef(guess);
  guessing.current = guess;
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) {
      setView((v) => (v.height < 0 ? { ...v, height: 0 } : v));
      return;
    }
    let frame = 0;
    const measure = () => {
      frame = 0;
      const rows = list.current;
      const first = rows?.querySelector<HTMLElement>(rowSelector);
      const offset = rows ? rows.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop : 0;
      setView((v) => {
        const next = { top: el.scrollTop - offset, height: el.clientHeight, rowHeight: first?.offsetHeight || v.rowHeight };
        return next.top === v.top && next.height === v.height && next.rowHeight === v.rowHeight ? v : next;
      });
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    // The observer's first report comes once the scroller is laid out, without forcing it: a
    // first draw from the expected height is measured then.
    if (!(guessing.current && resize)) measure();
    el.addEventListener("scroll", later, { passive: true });
    resize?.observe(el);
    return () => {
      el.removeEventListener("scroll", later);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [scroller, list, count, rowSelector]);
  const { top, height, rowHeight } = view;
  if (guess) {
    // No list is taller than the window: its rows from the top, as many as it could show. The
    // rows to spare for scrolling come with the measure, after the first paint.
    const end = Math.min(count, Math.ceil(window.innerHeight / expectedRowHeight));
    return { start: 0, end, spacer: { paddingTop: 0, paddingBottom: (count - end) * expectedRowHeight } };
  }
  if (height < 0 || (height > 0 && rowHeight === 0)) {
    // One row to measure; the layout effect draws the rest before the page is painted.
    const end = Math.min(count, 1);
    return { start: 0, end, spacer: { paddingTop: 0, paddingBottom: 0 } };
  }
  if (height === 0 || rowHeight === 0) {
    const end = Math.min(count, ROWS_WITHOUT_LAYOUT);
    return { start: 0, end, spacer: { paddingTop: 0, paddingBottom: (count - end) * rowHeight } };
  }
  const start = Math.max(0, Math.min(count, Math.floor(top / rowHeight) - SPARE_ROWS));
  const end = Math.max(start, Math.min(count, Math.ceil((top + height) / rowHeight) + SPARE_ROWS));
  return { start, end, spacer: { paddingTop: start * rowHeight, paddingBottom: (count - end) * rowHeight } };
}
