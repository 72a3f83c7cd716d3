// Which runs of a long page are drawn: those near the scrolling container's view, as an
// intersection observer reports them. Every other run stands in as an empty element of its
// measured height (or, never drawn yet, of its blocks times the average block height), so the
// page keeps its length and the scroll bar its place while only a few runs exist as elements.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** Class of the element that stands in for a run that is not drawn. */
export const RUN_PLACEHOLDER = "md-run-placeholder";
/** The run's key (its first block's identity), on drawn runs and stand-ins alike. */
export const RUN_KEY = "data-run-key";

// Runs within this distance of the view are drawn, so scrolling shows drawn text.
const NEAR_MARGIN = "1200px 0px";
// Before the observer's first report: the page's first runs, enough for its first screen.
const FIRST_RUNS = 2;
const DEFAULT_BLOCK_PX = 40;

export interface RunWindow {
  /** Whether the run is drawn; every run is when the page cannot observe intersections. */
  near(key: string, ordinal: number): boolean;
  /** The height of the stand-in of a run of `blocks` blocks. */
  height(key: string, blocks: number): number;
}

interface Measures {
  heights: Map<string, { px: number; blocks: number }>;
  totalPx: number;
  totalBlocks: number;
}

function remember(m: Measures, key: string, px: number, blocks: number): void {
  const old = m.heights.get(key);
  if (old) {
    m.totalPx -= old.px;
    m.totalBlocks -= old.blocks;
  }
  m.heights.set(key, { px, blocks });
  m.totalPx += px;
  m.totalBlocks += blocks;
}

const keyOf = (el: Element) => el.getAttribute(RUN_KEY) ?? "";

/** Tracks the runs under `root` (its children) near the view of the scrolling container around it. */
export function useRunWindow(root: React.RefObject<HTMLElement | null>): RunWindow {
  const observing = typeof IntersectionObserver === "function";
  const [near, setNear] = useState<ReadonlySet<string> | null>(null);
  const nearRef = useRef(near);
  nearRef.current = near;
  const measures = useRef<Measures>({ heights: new Map(), totalPx: 0, totalBlocks: 0 });
  const observer = useRef<IntersectionObserver | null>(null);
  const observed = useRef(new WeakSet<Element>());
  // Heights the stand-ins had when last drawn, to keep the view still when a run above it is drawn.
  const standIns = useRef(new Map<string, number>());

  useEffect(() => {
    const el = root.current;
    if (!observing || !el) return;
    const scroller = el.closest(".md-editor-container");
    const io = new IntersectionObserver(
      (entries) => {
        const next = new Set(nearRef.current ?? []);
        for (const e of entries) {
          const target = e.target;
          if (!target.isConnected) {
            io.unobserve(target);
            continue;
          }
          const key = keyOf(target);
          if (!target.classList.contains(RUN_PLACEHOLDER)) remember(measures.current, key, e.boundingClientRect.height, target.childElementCount);
          if (e.isIntersecting) next.add(key);
          else next.delete(key);
        }
        const prev = nearRef.current;
        if (prev && prev.size === next.size && [...next].every((k) => prev.has(k))) return;
        nearRef.current = next;
        setNear(next);
      },
      { root: scroller, rootMargin: NEAR_MARGIN },
    );
    observer.current = io;
    observed.current = new WeakSet();
    return () => {
      io.disconnect();
      observer.current = null;
    };
  }, [root, observing]);

  // Every run element of this commit is observed (a drawn run and its stand-in are two elements).
  useLayoutEffect(() => {
    const io = observer.current;
    const el = root.current;
    if (!io || !el) return;
    for (const run of Array.from(el.children)) {
      if (observed.current.has(run)) continue;
      observed.current.add(run);
      io.observe(run);
    }
  });

  // A run drawn above the view in place of a stand-in of another height would move the text in
  // view: the container is scrolled by the difference.
  useLayoutEffect(() => {
    const el = root.current;
    const scroller = el?.closest(".md-editor-container");
    if (!el || !scroller || standIns.current.size === 0) return;
    let top: number | null = null;
    let shift = 0;
    for (const run of Array.from(el.children)) {
      const key = keyOf(run);
      const was = standIns.current.get(key);
      if (was === undefined || run.classList.contains(RUN_PLACEHOLDER)) continue;
      standIns.current.delete(key);
      top ??= scroller.getBoundingClientRect().top;
      const box = run.getBoundingClientRect();
      if (box.bottom <= top) shift += box.height - was;
    }
    if (shift !== 0) scroller.scrollTop += shift;
  });

  const nearFn = useCallback(
    (key: string, ordinal: number) => {
      if (!observing) return true;
      return near === null ? ordinal < FIRST_RUNS : near.has(key);
    },
    [near, observing],
  );

  const height = useCallback((key: string, blocks: number) => {
    const m = measures.current;
    const known = m.heights.get(key);
    const px = known && known.blocks === blocks ? known.px : blocks * (m.totalBlocks > 0 ? m.totalPx / m.totalBlocks : DEFAULT_BLOCK_PX);
    standIns.current.set(key, px);
    return px;
  }, []);

  return { near: nearFn, height };
}
