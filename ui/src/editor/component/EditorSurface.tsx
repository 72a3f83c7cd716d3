// The editable root: one view per block, keyed by block identity so an edit
// redraws only the blocks it changed. It carries the selection between the
// page and the model in both directions and hands input events to the editor.

import { forwardRef, memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Block } from "../model/types";
import type { EditorAction, EditorState } from "../state/reducer";
import { listKeys } from "../view/blockKey";
import { BlockView, type BlockCallbacks } from "../view/BlockView";
import { RUN_FIRST, readDomSelection, writeDomSelection } from "../view/mapping";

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
    <div className={contained ? "md-run md-run-contained" : "md-run"} {...{ [RUN_FIRST]: start }}>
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

// A long page is drawn a few runs at a time: the first runs at once, so the page shows
// without waiting for the rest, then more runs after each frame the page has painted, in
// steps short enough to leave the page answering keys and the pointer.
const FIRST_RUNS = 4;
const MORE_RUNS = 8;

function useGrowingLimit(total: number): number {
  const [limit, setLimit] = useState(FIRST_RUNS);
  useEffect(() => {
    if (limit >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setLimit((n) => n + MORE_RUNS), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [limit, total]);
  return limit;
}

function runsOf(blocks: readonly Block[]) {
  const keys = listKeys(blocks);
  const chunks: { start: number; end: number }[] = [];
  keys.forEach((key, i) => {
    const last = chunks[chunks.length - 1];
    if (!last || Number(key) % CHUNK === 0 || i - last.start >= CHUNK * 2) chunks.push({ start: i, end: i + 1 });
    else last.end = i + 1;
  });
  return { keys, chunks };
}

const Blocks = memo(function Blocks(props: { blocks: readonly Block[]; callbacks: BlockCallbacks; generations: ReadonlyMap<number, number> }) {
  // Worked out once per document: a long page being drawn run by run redraws this list often.
  const { keys, chunks } = useMemo(() => runsOf(props.blocks), [props.blocks]);
  const limit = useGrowingLimit(chunks.length);
  return (
    <>
      {chunks.slice(0, limit).map(({ start, end }) => (
        <Chunk
          key={keys[start]}
          blocks={props.blocks.slice(start, end)}
          keys={keys.slice(start, end)}
          start={start}
          callbacks={props.callbacks}
          generations={props.generations}
        />
      ))}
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
      <Blocks key={props.loadId} blocks={state.doc.blocks} callbacks={props.callbacks} generations={props.generations} />
    </div>
  );
});
