// The editable root: one view per block, keyed by block identity so an edit
// redraws only the blocks it changed. It carries the selection between the
// page and the model in both directions and hands input events to the editor.

import { forwardRef, memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { Block } from "../model/types";
import type { EditorAction, EditorState } from "../state/reducer";
import { blockKey, listKeys } from "../view/blockKey";
import { BlockView, type BlockCallbacks } from "../view/BlockView";
import { RUN_FIRST, readDomSelection, writeDomSelection } from "../view/mapping";
import { RUN_KEY, RUN_PLACEHOLDER, useRunWindow } from "./runWindow";
import { registerSurface } from "../find/surfaceHandle";
import { findInRuns } from "./findInRuns";

export function inTextField(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("textarea, input");
}

function focusInTextField(): boolean {
  return inTextField(document.activeElement);
}

export interface EditorSurfaceProps {
  state: EditorState;
  dispatch: (action: EditorAction) => void;
  /** Takes a selection read from the page; the page already shows it, so it is not written back. */
  onDomSelection: (selection: EditorState["selection"]) => void;
  /** Whether this state's selection is one read from the page. */
  selectionFromPage: (state: EditorState) => boolean;
  isUpdatingSelectionRef: React.MutableRefObject<boolean>;
  callbacks: BlockCallbacks;
  /** Blocks whose views are rebuilt from scratch (after a composition wrote into them). */
  generations: ReadonlyMap<number, number>;
  onBeforeInput: (e: InputEvent) => void;
  onKeyDown: (e: React.KeyboardEvent<HTMLDivElement>) => void;
  onPaste: (e: React.ClipboardEvent<HTMLDivElement>) => void;
  onCompositionStart: () => void;
  onCompositionEnd: (e: React.CompositionEvent<HTMLDivElement>) => void;
  /** Raised by every load of a page: a loaded page is drawn from its first runs again. */
  loadId?: number;
}

interface ChunkProps {
  blocks: readonly Block[];
  keys: readonly string[];
  start: number;
  callbacks: BlockCallbacks;
  generations: ReadonlyMap<number, number>;
}

const sameChunk = (a: ChunkProps, b: ChunkProps) =>
  a.start === b.start &&
  a.callbacks === b.callbacks &&
  a.generations === b.generations &&
  a.blocks.length === b.blocks.length &&
  a.blocks.every((block, i) => block === b.blocks[i] && a.keys[i] === b.keys[i]);

/**
 * A run of blocks redrawn together, so a keystroke redraws one run, not every block of the
 * page. The browser lays out and paints only the runs in view (see the stylesheet), and the
 * mapping finds a block through its run's first index.
 */
const Chunk = memo(function Chunk({ blocks, keys, start, callbacks, generations }: ChunkProps) {
  const contained = blocks.every((b) => b.type !== "table" && b.type !== "image");
  return (
    <div className={contained ? "md-run md-run-contained" : "md-run"} {...{ [RUN_FIRST]: start, [RUN_KEY]: keys[0] }}>
      {blocks.map((block, i) => {
        const key = keys[i]!;
        const gen = generations.get(Number(key)) ?? 0;
        return <BlockView key={gen ? `${key}:${gen}` : key} block={block} index={start + i} {...callbacks} />;
      })}
    </div>
  );
}, sameChunk);

// Runs start at blocks whose identity number is a multiple of this: the runs follow the
// blocks, so a block inserted above leaves the blocks of other runs where they are.
const CHUNK = 48;

interface Runs {
  blocks: readonly Block[];
  keys: readonly string[];
  chunks: readonly { start: number; end: number }[];
}

/**
 * The runs of the next document. An edit that replaces blocks by copies of themselves (typing
 * in a block) keeps every identity, so the last runs stand and only the changed blocks are
 * looked at, not every block of the page.
 */
function nextRuns(last: Runs | null, blocks: readonly Block[]): Runs {
  if (!last || last.blocks.length !== blocks.length) return runsOf(blocks);
  for (let i = 0; i < blocks.length; i++) {
    if (blocks[i] !== last.blocks[i] && String(blockKey(blocks[i]!)) !== last.keys[i]) return runsOf(blocks);
  }
  return { ...last, blocks };
}

function runsOf(blocks: readonly Block[]): Runs {
  const keys = listKeys(blocks);
  const chunks: { start: number; end: number }[] = [];
  keys.forEach((key, i) => {
    const last = chunks[chunks.length - 1];
    if (!last || Number(key) % CHUNK === 0 || i - last.start >= CHUNK * 2) chunks.push({ start: i, end: i + 1 });
    else last.end = i + 1;
  });
  return { blocks, keys, chunks };
}

const StandIn = memo(function StandIn(props: { start: number; runKey: string; height: number }) {
  return (
    <div
      className={`md-run ${RUN_PLACEHOLDER}`}
      contentEditable={false}
      style={{ height: props.height }}
      {...{ [RUN_FIRST]: props.start, [RUN_KEY]: props.runKey }}
    />
  );
});

interface BlocksProps {
  blocks: readonly Block[];
  runs: Runs;
  callbacks: BlockCallbacks;
  generations: ReadonlyMap<number, number>;
  /** Top-level blocks whose runs are drawn wherever they are (the selection's ends, a revealed block). */
  pinned: readonly number[];
  root: React.RefObject<HTMLDivElement | null>;
}

/** Only the runs near the view are drawn; the others stand in at their height (runWindow). */
const Blocks = memo(function Blocks(props: BlocksProps) {
  const { keys, chunks } = props.runs;
  const win = useRunWindow(props.root);
  return (
    <>
      {chunks.map(({ start, end }, ordinal) => {
        const key = keys[start]!;
        const drawn = win.near(key, ordinal) || props.pinned.some((i) => i >= start && i < end);
        return drawn ? (
          <Chunk
            key={key}
            blocks={props.blocks.slice(start, end)}
            keys={keys.slice(start, end)}
            start={start}
            callbacks={props.callbacks}
            generations={props.generations}
          />
        ) : (
          <StandIn key={key} start={start} runKey={key} height={win.height(key, end - start)} />
        );
      })}
    </>
  );
});

/**
 * Before every commit React reads the caret of a focused editable element as a character
 * offset, walking every text node in front of it: on a long page a walk of the whole page per
 * keystroke. The editor writes the selection itself after each redraw, so React is told this
 * root has none of its own to keep; the attribute, which the browser reads, is untouched.
 */
function hideSelectionFromReact(el: HTMLElement): void {
  Object.defineProperty(el, "contentEditable", { configurable: true, get: () => "inherit", set: () => {} });
}

export const EditorSurface = forwardRef<HTMLDivElement | null, EditorSurfaceProps>(function EditorSurface(props, ref) {
  const root = useRef<HTMLDivElement>(null);
  useImperativeHandle(ref, () => root.current!, []);
  useLayoutEffect(() => {
    if (root.current) hideSelectionFromReact(root.current);
  }, []);
  const composing = useRef(false);
  const { state, onDomSelection, selectionFromPage, isUpdatingSelectionRef } = props;
  const beforeInput = useRef(props.onBeforeInput);
  beforeInput.current = props.onBeforeInput;
  const blocks = state.doc.blocks;
  // Worked out once per document, from the last one's.
  const lastRuns = useRef<Runs | null>(null);
  const runs = useMemo(() => (lastRuns.current = nextRuns(lastRuns.current, blocks)), [blocks]);
  const [revealed, setRevealed] = useState(-1);
  const anchor = state.selection?.anchor.blockIndex ?? -1;
  const focus = state.selection?.focus.blockIndex ?? -1;
  // A field of a block (a code block's text, a table's cell editor) keeps its run drawn while it
  // has the focus, wherever the page is scrolled: its run going away would take the focus along.
  const [fieldBlock, setFieldBlock] = useState(-1);
  const pinned = useMemo(() => [anchor, focus, revealed, fieldBlock], [anchor, focus, revealed, fieldBlock]);

  const current = useRef({ blocks, runs });
  current.current = { blocks, runs };
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const revealBlock = (index: number) => flushSync(() => setRevealed(index));
    return registerSurface(el, {
      find: (query, index) => findInRuns(el, current.current.blocks, current.current.runs.chunks, revealBlock, query, index),
      revealBlock,
    });
  }, []);

  // The page's selection into the model, once per frame.
  useEffect(() => {
    let frame = 0;
    const read = () => {
      frame = 0;
      const el = root.current;
      if (!el || isUpdatingSelectionRef.current || composing.current || focusInTextField()) return;
      const sel = document.getSelection();
      if (!sel?.anchorNode || !el.contains(sel.anchorNode)) return;
      onDomSelection(readDomSelection(el));
    };
    const onChange = () => {
      if (isUpdatingSelectionRef.current || composing.current || frame) return;
      frame = requestAnimationFrame(read);
    };
    document.addEventListener("selectionchange", onChange);
    return () => {
      document.removeEventListener("selectionchange", onChange);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [onDomSelection, isUpdatingSelectionRef]);

  // The model's selection into the page, after every redraw that changed it.
  // A selection that was read from the page is not written back: the page may
  // have moved on meanwhile (a drag, further arrow keys).
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || !state.selection || focusInTextField() || selectionFromPage(state)) return;
    isUpdatingSelectionRef.current = true;
    writeDomSelection(el, state.selection);
    const t = setTimeout(() => {
      isUpdatingSelectionRef.current = false;
    }, 0);
    return () => clearTimeout(t);
  }, [state, selectionFromPage, isUpdatingSelectionRef]);

  // beforeinput is listened to directly so that it can be cancelled.
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const listener = (e: Event) => {
      if (inTextField(e.target)) return;
      isUpdatingSelectionRef.current = true;
      beforeInput.current(e as InputEvent);
      // An input that changed nothing leaves no redraw to clear the flag.
      setTimeout(() => {
        isUpdatingSelectionRef.current = false;
      }, 0);
    };
    el.addEventListener("beforeinput", listener);
    return () => el.removeEventListener("beforeinput", listener);
  }, [isUpdatingSelectionRef]);

  return (
    <div
      ref={root}
      className="md-editor"
      contentEditable
      suppressContentEditableWarning
      spellCheck
      onKeyDown={props.onKeyDown}
      onFocus={(e) => {
        if (!inTextField(e.target)) return;
        const block = (e.target as Element).closest("[data-block-index]");
        setFieldBlock(block ? Number(block.getAttribute("data-block-index")) : -1);
      }}
      onPaste={props.onPaste}
      onCompositionStart={(e) => {
        if (inTextField(e.target)) return;
        composing.current = true;
        props.onCompositionStart();
      }}
      onCompositionEnd={(e) => {
        if (inTextField(e.target)) return;
        props.onCompositionEnd(e);
        requestAnimationFrame(() => {
          composing.current = false;
        });
      }}
    >
      <Blocks
        key={props.loadId}
        blocks={state.doc.blocks}
        runs={runs}
        callbacks={props.callbacks}
        generations={props.generations}
        pinned={pinned}
        root={root}
      />
    </div>
  );
});
