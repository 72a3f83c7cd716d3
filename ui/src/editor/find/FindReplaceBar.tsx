// Finds text in the open page, marked with the CSS highlight interface, and
// replaces it in the page's Markdown, written at once.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { commandApi } from "../../commands/commandApi";
import { textForSave, useCurrentDocStore } from "../../stores/currentDocStore";
import { notifyPageChanged, writeAsSelf } from "../../sync/services";
import { counterText, matchRanges, replaceAll, replaceOne } from "./findText";
import { surfaceHandle, type Found } from "./surfaceHandle";

export interface FindReplaceBarProps {
  onClose: () => void;
  initialQuery?: string;
  focusToken?: number;
  getEditorRoot: () => HTMLElement | null;
}

const ALL = "fw-find";
const CURRENT = "fw-find-current";

interface HighlightRegistry {
  set(name: string, value: unknown): void;
  delete(name: string): void;
}

function highlights(): { registry: HighlightRegistry; make: (ranges: Range[]) => unknown } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: new (...r: Range[]) => unknown }).Highlight;
  if (!css?.highlights || !Highlight) return null;
  return { registry: css.highlights, make: (ranges) => new Highlight(...ranges) };
}

function clearHighlights(): void {
  const h = highlights();
  h?.registry.delete(ALL);
  h?.registry.delete(CURRENT);
}

function scrollingAncestor(node: Node): HTMLElement | null {
  let el: Element | null = node.nodeType === 1 ? (node as Element) : node.parentElement;
  while (el) {
    const style = getComputedStyle(el);
    if ((style.overflowY === "auto" || style.overflowY === "scroll") && el.scrollHeight > el.clientHeight) return el as HTMLElement;
    el = el.parentElement;
  }
  return null;
}

function scrollToMiddle(range: Range): void {
  try {
    const box = scrollingAncestor(range.startContainer);
    if (!box) return;
    const r = range.getBoundingClientRect();
    const c = box.getBoundingClientRect();
    const top = r.top - c.top + box.scrollTop - box.clientHeight / 2 + r.height / 2;
    // A far match is jumped to: on the way, runs of a long page are drawn and change their heights.
    const far = Math.abs(top - box.scrollTop) > 2 * box.clientHeight;
    box.scrollTo({ top: Math.max(0, Math.min(top, box.scrollHeight - box.clientHeight)), behavior: far ? "auto" : "smooth" });
  } catch {
    // Scrolling is a nicety.
  }
}

// The replaced text is shown at once and stays unsaved until written, so a key typed while the
// write runs is neither overwritten nor marked saved.
async function writeText(path: string | null, text: string): Promise<boolean> {
  if (!path) return false;
  useCurrentDocStore.getState().replaceContent(text);
  const { unchangedSince } = textForSave();
  try {
    await writeAsSelf(path, () => commandApi.writePage(path, text));
    if (unchangedSince()) useCurrentDocStore.getState().markClean();
    notifyPageChanged(path);
    return true;
  } catch (e) {
    console.error("[find-replace] write failed", e);
    return false;
  }
}

function findInPage(root: Element, query: string, index: number): Found {
  const ranges = matchRanges(root, query);
  return { count: ranges.length, ranges, current: ranges[Math.min(index, ranges.length - 1)] ?? null };
}

const sameRange = (a: Range, b: Range) =>
  a.startContainer === b.startContainer && a.startOffset === b.startOffset && a.endContainer === b.endContainer && a.endOffset === b.endOffset;

export function FindReplaceBar(props: FindReplaceBarProps) {
  const { onClose, initialQuery, focusToken, getEditorRoot } = props;
  const [mode, setMode] = useState<"find" | "replace">("find");
  const [query, setQuery] = useState(initialQuery ?? "");
  const [replacement, setReplacement] = useState("");
  const [index, setIndex] = useState(0);
  const [count, setCount] = useState(0);
  // Each edit, read or not: the matches are counted again on the page the editor shows.
  const textVersion = useCurrentDocStore((s) => s.textVersion);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const root = getEditorRoot();
    if (!root || query === "") {
      setCount(0);
      clearHighlights();
      return;
    }
    // The editor redraws after the store's text changes; look one frame later.
    const frame = requestAnimationFrame(() => {
      const surface = root.querySelector(".md-editor") ?? root;
      const handle = surfaceHandle(surface);
      const found = handle ? handle.find(query, index) : findInPage(root, query, index);
      setCount(found.count);
      const current = found.current;
      if (!current) {
        clearHighlights();
        return;
      }
      const h = highlights();
      if (h) {
        h.registry.set(ALL, h.make(found.ranges.filter((r) => !sameRange(r, current))));
        h.registry.set(CURRENT, h.make([current]));
      }
      scrollToMiddle(current);
    });
    return () => cancelAnimationFrame(frame);
  }, [query, textVersion, index, getEditorRoot]);

  useEffect(() => () => clearHighlights(), []);

  // Focused as the bar is drawn, before the browser takes the next key: keys typed right after
  // the shortcut belong to the query, not to the page.
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [focusToken]);

  const move = (step: number) => {
    if (count === 0) return;
    setIndex((i) => (i + step + count) % count);
  };

  const doc = () => useCurrentDocStore.getState();

  const replaceCurrent = async () => {
    if (query === "") return;
    const r = replaceOne(doc().pullText(), query, replacement, index);
    if (!r) return;
    if (await writeText(doc().currentPath, r.text)) setIndex((i) => Math.max(0, Math.min(i, r.count - 2)));
  };

  const replaceEvery = async () => {
    const text = replaceAll(doc().pullText(), query, replacement);
    if (text === null) return;
    if (await writeText(doc().currentPath, text)) setIndex(0);
  };

  const onFindKey = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      move(e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    }
  };

  const none = count === 0;
  return (
    <div className="find-bar">
      <div className="find-bar-modes">
        <button type="button" className={"find-bar-mode" + (mode === "find" ? " find-bar-mode-active" : "")} onClick={() => setMode("find")}>
          查找
        </button>
        <button type="button" className={"find-bar-mode" + (mode === "replace" ? " find-bar-mode-active" : "")} onClick={() => setMode("replace")}>
          替换
        </button>
        <button type="button" className="find-bar-close" aria-label="关闭" title="关闭" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="find-bar-row">
        <input
          ref={field}
          className="find-bar-input"
          placeholder="在文档内查找"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setIndex(0);
          }}
          onKeyDown={onFindKey}
        />
        <span className="find-bar-count">{counterText(query, count, index)}</span>
        <button type="button" className="find-bar-btn" title="上一处" aria-label="上一处" disabled={none} onClick={() => move(-1)}>
          ⌃
        </button>
        <button type="button" className="find-bar-btn" title="下一处" aria-label="下一处" disabled={none} onClick={() => move(1)}>
          ⌄
        </button>
      </div>
      {mode === "replace" ? (
        <div className="find-bar-row">
          <input className="find-bar-input" placeholder="替换为" value={replacement} onChange={(e) => setReplacement(e.target.value)} />
          <button type="button" className="find-bar-text-btn" disabled={none} onClick={() => void replaceCurrent()}>
            替换
          </button>
          <button type="button" className="find-bar-text-btn" disabled={none} onClick={() => void replaceEvery()}>
            全部
          </button>
        </div>
      ) : null}
    </div>
  );
}
