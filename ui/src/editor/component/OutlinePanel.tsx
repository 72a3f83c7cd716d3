// The page's headings at the left of the editor: shows where the reader is,
// jumps to a heading, folds to a thin strip.

import { memo, useCallback, useEffect, useRef, useState } from "react";
import { plainText } from "../model/inline";
import { memoByIdentity } from "../model/memo";
import type { EditorDoc, HeadingBlock } from "../model/types";
import { useRowWindow } from "../../platform/useRowWindow";
import { blockElement, runElement } from "../view/mapping";
import { surfaceHandle } from "../find/surfaceHandle";

export interface OutlineHeading {
  readonly index: number;
  readonly level: number;
  readonly text: string;
}

export const OUTLINE_COLLAPSED_KEY = "ferrowood:outline:collapsed";
const REACHED_PX = 48;
const JUMP_GAP_PX = 12;
const QUIET_MS = 600;

// The text of each heading block, read once: the outline is worked out again on every edit.
const headingText = memoByIdentity((block: HeadingBlock) => plainText(block.children).trim());

export function outlineHeadings(doc: EditorDoc): OutlineHeading[] {
  const out: OutlineHeading[] = [];
  doc.blocks.forEach((b, index) => {
    if (b.type === "heading") out.push({ index, level: b.level, text: headingText(b) });
  });
  return out;
}

const sameHeading = (a: OutlineHeading, b: OutlineHeading) => a.index === b.index && a.level === b.level && a.text === b.text;

/**
 * The outline of each document in turn, as the same list while the headings stay the same, so
 * that typing in a paragraph leaves the outline alone. An edit that touches no heading block
 * (compared by identity) is answered without listing the page's headings again.
 */
export function outlineTracker(): (doc: EditorDoc) => OutlineHeading[] {
  let blocks: EditorDoc["blocks"] = [];
  let headings: OutlineHeading[] = [];
  const noHeadingChanged = (next: EditorDoc["blocks"]) =>
    next.length === blocks.length && next.every((b, i) => b === blocks[i] || (b.type !== "heading" && blocks[i]!.type !== "heading"));
  return (doc) => {
    if (doc.blocks === blocks) return headings;
    if (!noHeadingChanged(doc.blocks)) {
      const next = outlineHeadings(doc);
      if (next.length !== headings.length || !next.every((h, i) => sameHeading(h, headings[i]!))) headings = next;
    }
    blocks = doc.blocks;
    return headings;
  };
}

export function readOutlineCollapsed(): boolean {
  try {
    return localStorage.getItem(OUTLINE_COLLAPSED_KEY) === "1";
  } catch {
    return false;
  }
}

export function storeOutlineCollapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(OUTLINE_COLLAPSED_KEY, collapsed ? "1" : "0");
  } catch {
    // Storage refused: the flag lives until the page goes.
  }
}

/** The heading's element, or when its run is not drawn, the element standing in for the run. */
function headingElement(scroller: HTMLElement, index: number): HTMLElement | null {
  const root = scroller.querySelector(".md-editor");
  return root && ((blockElement(root, index) ?? runElement(root, index)) as HTMLElement | null);
}

/** The heading's element, its run drawn first when it is not. */
function revealHeading(scroller: HTMLElement, index: number): HTMLElement | null {
  const root = scroller.querySelector(".md-editor");
  surfaceHandle(root)?.revealBlock(index);
  return root && (blockElement(root, index) as HTMLElement | null);
}

export const OutlinePanel = memo(function OutlinePanel(props: {
  scrollerRef: React.RefObject<HTMLElement | null>;
  headings: readonly OutlineHeading[];
  collapsed: boolean;
  onToggleCollapsed: () => void;
}) {
  const { scrollerRef, headings, collapsed, onToggleCollapsed } = props;
  const [active, setActive] = useState<number | null>(null);
  const quietUntil = useRef(0);
  // A long page has thousands of headings: only those in view of the list are drawn.
  const nav = useRef<HTMLElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const rows = useRowWindow(nav, list, collapsed ? 0 : headings.length, ".md-outline-item");

  const findActive = useCallback(() => {
    const scroller = scrollerRef.current;
    if (!scroller || headings.length === 0) return;
    const top = scroller.getBoundingClientRect().top;
    const reached = (h: OutlineHeading) => {
      const el = headingElement(scroller, h.index);
      return !!el && el.getBoundingClientRect().top - top <= REACHED_PX;
    };
    // Headings lie in page order, so the last one reached is found by halving: a long page's
    // thousand headings cost a dozen measurements per scroll, not one each.
    let lo = 0;
    let hi = headings.length - 1;
    let candidate = headings[0]!.index;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (reached(headings[mid]!)) {
        candidate = headings[mid]!.index;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    setActive(candidate);
  }, [scrollerRef, headings]);

  useEffect(() => {
    findActive();
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const onScroll = () => {
      if (Date.now() >= quietUntil.current) findActive();
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    return () => scroller.removeEventListener("scroll", onScroll);
  }, [scrollerRef, findActive]);

  const jump = (index: number) => {
    const scroller = scrollerRef.current;
    const el = scroller && revealHeading(scroller, index);
    if (!scroller || !el) return;
    const target = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - JUMP_GAP_PX;
    setActive(index);
    quietUntil.current = Date.now() + QUIET_MS;
    // A far heading is jumped to: on the way, runs of a long page are drawn and change their heights.
    const far = Math.abs(target - scroller.scrollTop) > 2 * scroller.clientHeight;
    scroller.scrollTo({ top: target, behavior: far ? "auto" : "smooth" });
  };

  const toggle = (title: string, text: string) => (
    <button
      type="button"
      className="md-outline-toggle"
      title={title}
      onMouseDown={(e) => {
        e.preventDefault();
        onToggleCollapsed();
      }}
    >
      {text}
    </button>
  );

  if (collapsed) return <div className="md-outline md-outline-collapsed">{toggle("展开大纲", "»")}</div>;
  return (
    <div className="md-outline">
      <div className="md-outline-head">{toggle("收起大纲", "«")}</div>
      <nav className="md-outline-list" ref={nav}>
        <div ref={list} style={rows.spacer}>
          {headings.slice(rows.start, rows.end).map((h) => (
            <button
              key={h.index}
              type="button"
              className={"md-outline-item" + (h.index === active ? " md-outline-item-active" : "")}
              style={{ paddingLeft: 10 + (h.level - 1) * 14 }}
              title={h.text}
              onMouseDown={(e) => {
                e.preventDefault();
                jump(h.index);
              }}
            >
              {h.text === "" ? "(无标题)" : h.text}
            </button>
          ))}
        </div>
      </nav>
    </div>
  );
});
