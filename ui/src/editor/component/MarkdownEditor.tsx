// The block editor of one page: loads the page's text into the editor's
// document, shows it through the surface, turns the browser's events into the
// model's operations, and reports every change with a reader of the page text:
// the text is written only when someone reads it (a save), never per keystroke.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { parentFolder, toEditorMarkdown } from "../dialect/passes";
import { parseBlocks } from "../dialect/parseBlocks";
import { makeInsertImageFile, type ImageFileLike } from "../images/insertImageFile";
import { ImageLightbox } from "../images/ImageLightbox";
import { handleBeforeInput, handleEditorKeyDown, handlePaste, type EditorContext } from "../input/handlers";
import { emptyParagraph, inlineChildren } from "../model/blocks";
import { inlineAtPath, lastItemPath } from "../model/list";
import { inlineLength } from "../model/inline";
import { collapsedAt, isCollapsed, position } from "../model/position";
import type { Block, EditorDoc, EditorPosition, EditorSelection } from "../model/types";
import { editorReducer, initialEditorState, type EditorAction, type EditorState } from "../state/reducer";
import { applyTableCommand, deleteSelection, editLinkInDoc, insertText, selectedText, type TableCommand } from "../transform";
import { blockKey } from "../view/blockKey";
import type { BlockCallbacks } from "../view/BlockView";
import type { CodePatch } from "../view/CodeBlockView";
import { blockElement, readDomSelection } from "../view/mapping";
import { EditorErrorBoundary } from "./EditorErrorBoundary";
import { EditorSurface, inTextField } from "./EditorSurface";
import { useLayoutBoundary } from "./layoutBoundary";
import { RUN_PLACEHOLDER } from "./runWindow";
import { FloatingToolbar } from "./FloatingToolbar";
import { LinkPopover, linkTarget, type LinkTarget } from "./LinkPopover";
import { incrementalPageText, pageHead, warmPageText } from "./pageText";
import { OutlinePanel, outlineTracker, readOutlineCollapsed, storeOutlineCollapsed } from "./OutlinePanel";
import { applySlash, closedSlash, slashKey, type SlashState } from "./slash";
import { SlashMenu } from "./SlashMenu";
import { assetUrl, editorServices } from "./services";
import "../editor.css";

export interface MarkdownEditorProps {
  content: string;
  filePath: string;
  /** Called on every edit; `read` gives the page text of the document as it is when called. */
  onChange: (read: () => string) => void;
  onNavigate: (target: string) => void;
  shouldFocus?: boolean;
  onFocused?: () => void;
  reloadKey?: number;
  onRequestFind?: (text: string) => void;
}

/** Last scroll offset of each page, for the life of the web page. */
const scrollPositions = new Map<string, number>();

const CLICK_SLOP_PX = 3;
export const SERIALIZE_MEASURE = "fw-editor-serialize";
export const LOAD_MEASURE = "fw-editor-load";

interface ContextMenuState {
  x: number;
  y: number;
  text: string;
}

function replaceAt(doc: EditorDoc, index: number, blocks: readonly Block[]): EditorDoc {
  const next = [...doc.blocks.slice(0, index), ...blocks, ...doc.blocks.slice(index + 1)];
  return { blocks: next.length > 0 ? next : [emptyParagraph()] };
}

// The pane around it draws again when the page turns dirty or its tab changes (the first key of
// an edit): the editor, whose props stay the same then, is not drawn with it.
export const MarkdownEditor = memo(function MarkdownEditor(props: MarkdownEditorProps) {
  const { filePath, onChange, reloadKey, onRequestFind } = props;
  const [state, setState] = useState<EditorState>(initialEditorState);
  const mirror = useRef<EditorState>(initialEditorState);
  const [resetCount, setResetCount] = useState(0);
  const loading = useRef(true);
  const lastDoc = useRef<EditorDoc | null>(null);
  const composing = useRef(false);
  const updatingSelection = useRef(false);
  const [generations, setGenerations] = useState<ReadonlyMap<number, number>>(new Map());
  const [slash, setSlash] = useState<SlashState>(closedSlash);
  const slashRef = useRef(slash);
  slashRef.current = slash;
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [link, setLink] = useState<LinkTarget | null>(null);
  const [outlineCollapsed, setOutlineCollapsed] = useState(readOutlineCollapsed);
  const container = useRef<HTMLDivElement>(null);
  const surface = useRef<HTMLDivElement | null>(null);
  const press = useRef<{ x: number; y: number } | null>(null);
  const props$ = useRef(props);
  props$.current = props;

  const rendering = useRef(false);
  const loads = useRef(0);
  // The document shown is a long page's head, not yet the whole page: it takes no edits.
  const partial = useRef(false);
  // Started afresh by each load: what it keeps of the page read before (its blocks and text)
  // would otherwise live on beside every page opened after it.
  const pageText = useRef(incrementalPageText());
  // A long page's text is written ahead once it is first edited (see the reporting of changes);
  // `warming` stops that writing when the page is left.
  const longPage = useRef(false);
  const warming = useRef<(() => void) | null>(null);
  // The state whose selection came from the page: it holds that state's document and history,
  // so a load lets go of it too.
  const fromPage = useRef<EditorState | null>(null);
  // The text a reset after a crash shows again: the edits held here may not have been read yet.
  const resetText = useRef<string | null>(null);

  const readText = useCallback(() => {
    const start = performance.now();
    const text = pageText.current(mirror.current.doc.blocks);
    // The last serialisation's time, for the editor benchmark (one entry, replaced each time).
    performance.clearMeasures?.(SERIALIZE_MEASURE);
    performance.measure?.(SERIALIZE_MEASURE, { start, end: performance.now() });
    return text;
  }, []);

  // Drawn at once, so the page shows each edit before the next event reads it.
  const dispatch = useCallback((action: EditorAction) => {
    if (partial.current && action.type !== "SET_SELECTION") return;
    mirror.current = editorReducer(mirror.current, action);
    if (action.type !== "SET_SELECTION") updatingSelection.current = true;
    const next = mirror.current;
    if (rendering.current) setState(next);
    else flushSync(() => setState(next));
  }, []);

  const onDomSelection = useCallback(
    (selection: EditorState["selection"]) => {
      dispatch({ type: "SET_SELECTION", selection });
      fromPage.current = mirror.current;
    },
    [dispatch],
  );
  const selectionFromPage = useCallback((s: EditorState) => s === fromPage.current, []);

  const update = useCallback(
    (doc: EditorDoc, selection = mirror.current.selection, pushHistory = true) =>
      dispatch({ type: "UPDATE", doc, selection, ...(pushHistory ? {} : { pushHistory: false }) }),
    [dispatch],
  );

  // ------------------------------------------------------------------ loading
  // A long page shows its head first: the head is read and drawn at once, the whole text a
  // moment later. Until then the editor is loading: nothing is edited or reported, so only a
  // document read from the whole text can ever reach the page's file.
  useLayoutEffect(() => {
    loading.current = true;
    rendering.current = true;
    loads.current++;
    pageText.current = incrementalPageText();
    fromPage.current = null;
    const { wikiDir } = editorServices.stores();
    const content = resetText.current ?? props$.current.content;
    resetText.current = null;
    const read = (text: string): EditorDoc => ({
      blocks: parseBlocks(toEditorMarkdown(text, parentFolder(filePath), wikiDir ?? "", assetUrl)),
    });
    const head = pageHead(content);
    longPage.current = head !== null;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const loaded = (doc: EditorDoc, start: number) => {
      // The last load's reading of the text into blocks, for the benchmarks.
      performance.clearMeasures?.(LOAD_MEASURE);
      performance.measure?.(LOAD_MEASURE, { start, end: performance.now() });
      const selection = mirror.current.selection;
      const kept = selection && selection.anchor.blockIndex < doc.blocks.length && selection.focus.blockIndex < doc.blocks.length;
      partial.current = false;
      dispatch({ type: "SET_DOC", doc, selection: kept ? selection : collapsedAt(0, 0) });
      lastDoc.current = mirror.current.doc;
      frame = requestAnimationFrame(() => {
        loading.current = false;
        if (props$.current.shouldFocus) {
          surface.current?.focus({ preventScroll: true });
          props$.current.onFocused?.();
        }
      });
    };
    if (head === null) {
      loaded(read(content), performance.now());
    } else {
      dispatch({ type: "SET_DOC", doc: read(head), selection: collapsedAt(0, 0) });
      partial.current = true;
      // After the head has been painted.
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => {
          const start = performance.now();
          loaded(read(content), start);
        }, 0);
      });
    }
    rendering.current = false;
    setSlash(closedSlash);
    setLink(null);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      warming.current?.();
      warming.current = null;
      partial.current = false;
    };
  }, [filePath, resetCount, reloadKey, dispatch]);

  // ------------------------------------------------------- reporting changes
  // Read from the mirror, which holds what was drawn by now: a closure that named the state
  // would keep the scope of its draw, and with it that state's document and history, alive in
  // the cleanups of this draw's effects (until the next page, for the load's).
  //
  // Only a long page's first save is slow enough to wait for, and only a page edited is saved:
  // its text is written ahead from its first edit on, a few blocks at a time. Written at once,
  // for every long page opened, it would make several times the page's size of garbage for
  // pages only read, and a short page is written quickly when it is saved.
  useEffect(() => {
    const { doc } = mirror.current;
    if (loading.current || doc === lastDoc.current) return;
    lastDoc.current = doc;
    if (longPage.current && !warming.current) warming.current = warmPageText(doc.blocks);
    onChange(readText);
  }, [state.doc, onChange, readText]);

  // ------------------------------------------------------------------ scroll
  useLayoutBoundary(container);
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (filePath) scrollPositions.set(filePath, el.scrollTop);
      });
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [filePath]);

  useEffect(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        if (container.current) container.current.scrollTop = scrollPositions.get(filePath) ?? 0;
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [filePath, resetCount]);

  // ---------------------------------------------------------------- context
  const insertImageFile = useMemo(
    () =>
      makeInsertImageFile({
        wikiDir: () => editorServices.stores().wikiDir,
        pagePath: () => props$.current.filePath || null,
        current: () => mirror.current,
        dispatch,
        saveResource: editorServices.saveResource,
        syncUploadAsset: editorServices.syncUploadAsset,
        markCurrentError: editorServices.markCurrentError,
        assetUrl,
        createObjectUrl: (file) => URL.createObjectURL(file as unknown as Blob),
        revokeObjectUrl: (url) => URL.revokeObjectURL(url),
      }),
    [dispatch],
  );

  const context = useCallback(
    (selection = mirror.current.selection): EditorContext => ({
      doc: mirror.current.doc,
      selection,
      dispatch,
      composing: composing.current,
      insertImageFile: (file: unknown) => void insertImageFile(file as ImageFileLike),
    }),
    [dispatch, insertImageFile],
  );

  // ----------------------------------------------------------------- input
  const onBeforeInput = useCallback(
    (e: InputEvent) => {
      // The page would take the input itself, where the model never sees it.
      if (partial.current) e.preventDefault();
      if (loading.current) return;
      const root = surface.current;
      const selection = (root && readDomSelection(root)) ?? mirror.current.selection;
      handleBeforeInput(e, context(selection));
    },
    [context],
  );

  // The text an input method composes replaces the page's selection of this
  // moment, which the model may not have read yet (selection changes are read a
  // frame later): it is read now, so the committed text lands where it was composed.
  const onCompositionStart = useCallback(() => {
    const root = surface.current;
    const selection = root && readDomSelection(root);
    if (selection) onDomSelection(selection);
    composing.current = true;
  }, [onDomSelection]);

  const onCompositionEnd = useCallback(
    (e: React.CompositionEvent<HTMLDivElement>) => {
      composing.current = false;
      const { doc, selection } = mirror.current;
      if (!e.data || !selection) return;
      const edit = insertText(doc, selection, e.data);
      // The browser wrote the provisional text into the block's page itself:
      // the block's view is rebuilt from the model so none of it stays behind.
      const block = doc.blocks[selection.anchor.blockIndex];
      if (block) {
        const key = blockKey(block);
        setGenerations((g) => new Map(g).set(key, (g.get(key) ?? 0) + 1));
      }
      dispatch({ type: "UPDATE", doc: edit.doc, selection: edit.selection, pushHistory: false });
    },
    [dispatch],
  );

  const applySlashItem = useCallback(
    (type: string) => {
      const query = slashRef.current.query;
      setSlash(closedSlash);
      const edit = applySlash(mirror.current.doc, mirror.current.selection, query, type);
      if (edit) update(edit.doc, edit.selection);
    },
    [update],
  );

  const onKeyDown = useCallback(
    (e: React.KeyboardEvent<HTMLDivElement>) => {
      if (inTextField(e.target)) return;
      const mod = e.metaKey || e.ctrlKey;
      const s = slashRef.current;
      if (s.visible) {
        const r = slashKey(s, e.key, mod);
        if (r.kind === "close") {
          if (r.prevent) e.preventDefault();
          setSlash(closedSlash);
        } else if (r.kind === "move") {
          e.preventDefault();
          setSlash({ ...s, selectedIndex: r.selectedIndex });
        } else if (r.kind === "apply") {
          e.preventDefault();
          applySlashItem(r.type);
        } else if (r.kind === "query") {
          setSlash({ ...s, query: r.query, selectedIndex: 0 });
        }
        return;
      }
      // The whole document, in the model: the page's own select-all and its moves to the page's
      // start and end would stop at the runs drawn.
      if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
        e.preventDefault();
        dispatch({ type: "SET_SELECTION", selection: wholeDocument(mirror.current.doc) });
        return;
      }
      if (mod && !e.altKey && (e.key === "Home" || e.key === "End")) {
        e.preventDefault();
        const whole = wholeDocument(mirror.current.doc);
        const to = e.key === "Home" ? whole.anchor : whole.focus;
        const from = e.shiftKey && mirror.current.selection ? mirror.current.selection.anchor : to;
        dispatch({ type: "SET_SELECTION", selection: { anchor: from, focus: to } });
        const root = surface.current;
        const el = root && blockElement(root, to.blockIndex);
        el?.scrollIntoView({ block: "nearest" });
        return;
      }
      if (e.key === "/" && !mod) {
        requestAnimationFrame(() => {
          const sel = document.getSelection();
          if (!sel || sel.rangeCount === 0) return;
          const rect = sel.getRangeAt(0).getBoundingClientRect();
          setSlash({ visible: true, top: rect.bottom + 4, left: rect.left, query: "", selectedIndex: 0 });
        });
      }
      handleEditorKeyDown(e.nativeEvent, context());
    },
    [context, applySlashItem, dispatch],
  );

  const onPaste = useCallback(
    (e: React.ClipboardEvent<HTMLDivElement>) => {
      if (inTextField(e.target)) return;
      handlePaste(e.nativeEvent as unknown as Parameters<typeof handlePaste>[0], context());
    },
    [context],
  );

  // A selection across runs that are not drawn is copied from the model: the browser copies only
  // the text it holds.
  const onCopy = (e: React.ClipboardEvent<HTMLDivElement>) => {
    const root = surface.current;
    const domSel = document.getSelection();
    if (inTextField(e.target) || !root || !domSel || domSel.rangeCount === 0) return;
    const range = domSel.getRangeAt(0);
    if (!Array.from(root.querySelectorAll(`.${RUN_PLACEHOLDER}`)).some((el) => range.intersectsNode(el))) return;
    const selection = readDomSelection(root) ?? mirror.current.selection;
    if (!selection || isCollapsed(selection)) return;
    e.clipboardData.setData("text/plain", selectedText(mirror.current.doc, selection));
    e.preventDefault();
  };

  const onCut = (e: React.ClipboardEvent<HTMLDivElement>) => {
    if (inTextField(e.target)) return;
    const { doc, selection } = mirror.current;
    if (!selection || isCollapsed(selection)) return;
    const text = selectedText(doc, selection);
    if (text === "") return;
    e.clipboardData.setData("text/plain", text);
    e.preventDefault();
    const edit = deleteSelection(doc, selection);
    update(edit.doc, edit.selection);
  };

  // ------------------------------------------------------------- block hooks
  const callbacks = useMemo<BlockCallbacks>(
    () => ({
      onWikilinkClick: (target) => props$.current.onNavigate(target),
      onToggleTodo: (index) => {
        const b = mirror.current.doc.blocks[index];
        if (b?.type === "todo") update(replaceAt(mirror.current.doc, index, [{ ...b, checked: !b.checked }]));
      },
      onImageResize: (index, width) => {
        const b = mirror.current.doc.blocks[index];
        if (b?.type === "image") update(replaceAt(mirror.current.doc, index, [{ ...b, width }]));
      },
      onDeleteBlock: (index) => {
        const doc = replaceAt(mirror.current.doc, index, []);
        const sel = mirror.current.selection;
        update(doc, sel && sel.anchor.blockIndex < doc.blocks.length ? sel : collapsedAt(Math.min(index, doc.blocks.length - 1), 0));
      },
      onCodeChange: (index, patch: CodePatch) => {
        const b = mirror.current.doc.blocks[index];
        if (b?.type === "code-block") update(replaceAt(mirror.current.doc, index, [{ ...b, ...patch }]));
      },
      onInsertBelow: (index) => {
        const doc = mirror.current.doc;
        update({ blocks: [...doc.blocks.slice(0, index + 1), emptyParagraph(), ...doc.blocks.slice(index + 1)] }, collapsedAt(index + 1, 0));
        surface.current?.focus({ preventScroll: true });
      },
      onConvertToEmptyParagraph: (index) => {
        update(replaceAt(mirror.current.doc, index, [emptyParagraph()]), collapsedAt(index, 0));
        surface.current?.focus({ preventScroll: true });
      },
      onTableCommand: (command: TableCommand) => {
        const doc = applyTableCommand(mirror.current.doc, command);
        const sel = mirror.current.selection;
        update(doc, sel && sel.anchor.blockIndex < doc.blocks.length ? sel : collapsedAt(doc.blocks.length - 1, 0));
      },
    }),
    [update],
  );

  // ----------------------------------------------------------------- mouse
  const onMouseDown = (e: React.MouseEvent) => {
    const a = e.target instanceof Element ? e.target.closest("a.md-link") : null;
    if (a) {
      e.preventDefault();
      e.stopPropagation();
      if (e.metaKey || e.ctrlKey) openLink(a.getAttribute("href") ?? "");
      else setLink(linkTarget(a));
      return;
    }
    if (e.button !== 0) return;
    press.current = { x: e.clientX, y: e.clientY };
    const sel = mirror.current.selection;
    const domSel = document.getSelection();
    if (!sel || isCollapsed(sel) || inTextField(e.target) || !domSel || domSel.rangeCount === 0) return;
    const point = caretAt(e.clientX, e.clientY);
    if (point && domSel.getRangeAt(0).isPointInRange(point.node, point.offset)) domSel.collapse(point.node, point.offset);
  };

  const onMouseUp = (e: React.MouseEvent) => {
    if (e.button !== 0 || !press.current) return;
    const start = press.current;
    press.current = null;
    const moved = Math.hypot(e.clientX - start.x, e.clientY - start.y);
    if (moved >= CLICK_SLOP_PX || matchMedia("(pointer: coarse)").matches || inTextField(e.target)) return;
    const root = surface.current;
    const point = caretAt(e.clientX, e.clientY);
    if (!root || !point || !root.contains(point.node)) return;
    document.getSelection()?.collapse(point.node, point.offset);
    onDomSelection(readDomSelection(root));
  };

  const openLink = (url: string) => {
    import("../../platform/opener").then((m) => m.openUrl(url)).catch((err) => console.error("[link] openUrl failed", err));
  };

  const onContextMenu = (e: React.MouseEvent) => {
    if (inTextField(e.target)) return;
    const sel = mirror.current.selection;
    if (!sel || isCollapsed(sel)) return;
    const text = selectedText(mirror.current.doc, sel);
    if (text === "") return;
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, text });
  };

  const onDragOver = (e: React.DragEvent) => {
    if (Array.from(e.dataTransfer.types).includes("Files")) e.preventDefault();
  };

  const onDrop = (e: React.DragEvent) => {
    const files = Array.from(e.dataTransfer.files);
    if (files.length === 0) return;
    e.preventDefault();
    void (async () => {
      for (const f of files) await insertImageFile(f);
    })();
  };

  const onEndSpacer = (e: React.MouseEvent) => {
    e.preventDefault();
    surface.current?.focus({ preventScroll: true });
    const doc = mirror.current.doc;
    const last = doc.blocks.length - 1;
    const block = doc.blocks[last]!;
    if (block.type === "paragraph" && block.children.length === 1 && inlineLength(block.children) === 0 && block.children[0]!.type === "text") {
      dispatch({ type: "SET_SELECTION", selection: collapsedAt(last, 0) });
    } else {
      update({ blocks: [...doc.blocks, emptyParagraph()] }, collapsedAt(last + 1, 0));
    }
  };

  const onLinkSave = useCallback(
    (url: string, text: string) => {
      const target = link;
      setLink(null);
      if (!target) return;
      const doc = editLinkInDoc(mirror.current.doc, target.blockIndex, target.url, target.text, url, text);
      if (doc !== mirror.current.doc) update(doc);
    },
    [link, update],
  );

  const closeLink = useCallback(() => setLink(null), []);
  const toggleOutline = useCallback(
    () =>
      setOutlineCollapsed((c) => {
        storeOutlineCollapsed(!c);
        return !c;
      }),
    [],
  );

  const outline = useMemo(outlineTracker, []);
  const headings = outline(state.doc);
  const showOutline = headings.length > 0;
  const outlineOpen = showOutline && !outlineCollapsed;

  return (
    <div className="md-editor-row">
      {showOutline ? (
        <OutlinePanel
          scrollerRef={container}
          headings={headings}
          collapsed={outlineCollapsed}
          onToggleCollapsed={toggleOutline}
        />
      ) : null}
      <div
        ref={container}
        className="md-editor-container"
        onMouseDown={onMouseDown}
        onMouseUp={onMouseUp}
        onContextMenu={onContextMenu}
        onCopy={onCopy}
        onCut={onCut}
        onDragOver={onDragOver}
        onDrop={onDrop}
      >
        {menu ? (
          <ContextMenu
            menu={menu}
            onClose={() => setMenu(null)}
            onFind={(t) => onRequestFind?.(t)}
            onCutDelete={() => {
              const sel = mirror.current.selection;
              if (!sel || isCollapsed(sel)) return;
              const edit = deleteSelection(mirror.current.doc, sel);
              update(edit.doc, edit.selection);
            }}
          />
        ) : null}
        <FloatingToolbar doc={state.doc} selection={state.selection} dispatch={dispatch} />
        <LinkPopover
          target={link}
          onClose={closeLink}
          onOpen={(url) => {
            setLink(null);
            openLink(url);
          }}
          onSave={onLinkSave}
        />
        <div className={"md-editor-column" + (outlineOpen ? " md-editor-column-outline" : "")}>
          <EditorErrorBoundary
            key={resetCount}
            onReset={() => {
              if (!partial.current) resetText.current = readText();
              setResetCount((n) => n + 1);
            }}
          >
            <EditorSurface
              key={resetCount}
              ref={surface}
              state={state}
              dispatch={dispatch}
              onDomSelection={onDomSelection}
              selectionFromPage={selectionFromPage}
              isUpdatingSelectionRef={updatingSelection}
              callbacks={callbacks}
              generations={generations}
              loadId={loads.current}
              onBeforeInput={onBeforeInput}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
              onCompositionStart={onCompositionStart}
              onCompositionEnd={onCompositionEnd}
            />
          </EditorErrorBoundary>
          <div className="md-editor-end" onMouseDown={onEndSpacer} />
        </div>
      </div>
      <SlashMenu state={slash} onSelect={applySlashItem} />
      <ImageLightbox />
    </div>
  );
});

function wholeDocument(doc: EditorDoc): EditorSelection {
  const index = doc.blocks.length - 1;
  const last = doc.blocks[index];
  const end = (): EditorPosition => {
    if (last?.type === "list") {
      const path = lastItemPath(last);
      return position(index, inlineLength(inlineAtPath(last, path) ?? []), path);
    }
    const run = inlineChildren(last);
    return position(index, run ? inlineLength(run) : 0);
  };
  const first = doc.blocks[0];
  return { anchor: position(0, 0, first?.type === "list" ? [0] : []), focus: end() };
}

function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as Document & { caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null };
  if (typeof doc.caretRangeFromPoint === "function") {
    const r = doc.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  const p = doc.caretPositionFromPoint?.(x, y);
  return p ? { node: p.offsetNode, offset: p.offset } : null;
}

function ContextMenu(props: { menu: ContextMenuState; onClose: () => void; onFind: (text: string) => void; onCutDelete: () => void }) {
  const { menu, onClose } = props;
  const copy = (what: string) =>
    navigator.clipboard.writeText(menu.text).catch((e) => console.error(what === "cut" ? "[ctx] cut failed" : "[ctx] copy failed", e));
  const item = (label: string, run: () => void) => (
    <button
      type="button"
      className="md-context-item"
      onMouseDown={(e) => {
        e.preventDefault();
        onClose();
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <>
      <div
        className="md-context-layer"
        onMouseDown={(e) => {
          e.preventDefault();
          onClose();
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div className="md-context-menu" style={{ left: menu.x, top: menu.y }}>
        {item("复制", () => void copy("copy"))}
        {item("剪切", () => {
          void copy("cut");
          props.onCutDelete();
        })}
        {item("查找", () => props.onFind(menu.text))}
      </div>
    </>
  );
}
