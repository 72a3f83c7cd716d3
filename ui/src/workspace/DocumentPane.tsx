import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { Code, Search, Share2 } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { commandApi } from "../commands/commandApi";
import type { PageMeta } from "../commands/types";
import { convertFileSrc } from "../platform/bridge";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { reportEditorEdit, tabKindForPath, useTabsStore, type Tab } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { ShareDialog } from "../sync/ShareDialog";
import { useAutosave } from "./autosave";
import { DocHeader } from "./DocHeader";
import { useFileChangedListener } from "./fileChangedListener";
import { FolderPicker } from "./FolderPicker";
import { HomeView } from "./HomeView";
import { folderHasPage, isValidPageTitle, lastPart, parentOf, relativeToWiki, stripMd } from "./paths";
import { RawSourceViewer } from "./RawSourceViewer";
import { pageNode, renameEntry } from "./treeOps";
import { wordCount } from "./text";
import { navigateWikilink } from "./wikilinks";

const LOADING_VIEW_DELAY_MS = 150;

// Made once: an icon element made in each draw of the pane draws the icon's SVG again, and the
// pane draws a few times for every page opened.
const shareIcon = <Share2 size={16} />;
const searchIcon = <Search size={16} />;
const sourceIcon = <Code size={16} />;

// The editor is a chunk of its own: the window shows its tree without parsing it, and the
// pane fetches it once the start is over, before the user opens a page.
let editorModule: Promise<typeof import("../editor/component")> | null = null;
const loadEditor = () => (editorModule ??= import("../editor/component"));
const EDITOR_PREFETCH_MS = 300;
const MarkdownEditor = lazy(() => loadEditor().then((m) => ({ default: m.MarkdownEditor })));
const FindReplaceBar = lazy(() => loadEditor().then((m) => ({ default: m.FindReplaceBar })));

export function pageTitle(relPath: string): string {
  const parts = relPath.split("/").filter(Boolean);
  if (parts.length === 0) return "";
  const last = parts[parts.length - 1];
  if (last === "index.md" && parts.length >= 2) return parts[parts.length - 2];
  return stripMd(last);
}

export function breadcrumb(relPath: string): string | undefined {
  const parts = relPath.split("/").filter(Boolean);
  const isSection = parts.length >= 2 && parts[parts.length - 1] === "index.md";
  const folders = parts.slice(0, isSection ? -2 : -1);
  return folders.length ? folders.join("/") : undefined;
}

export function draftError(title: string, folder: string, hasPage: (folder: string, title: string) => boolean) {
  const t = title.trim();
  if (!t) return null;
  if (!isValidPageTitle(t)) return "名称含非法字符";
  return hasPage(folder, t) ? "该目录下已存在同名文件" : null;
}

// Renames the open page from its header. Only a Markdown page: the new name is the title with
// ".md", which would turn an image or a PDF into a page.
export async function renameFromHeader(newTitle: string): Promise<void> {
  const old = useCurrentDocStore.getState().currentPath;
  if (!old || tabKindForPath(old) !== "markdown" || !isValidPageTitle(newTitle)) return;
  if (newTitle === stripMd(lastPart(old))) return;
  const moved = await renameEntry(pageNode(old), `${parentOf(old)}/${newTitle}.md`, {
    flush: "Pre-rename flush failed:",
    rename: "Rename failed:",
  });
  // Thrown so that the header shows the page's name again: the page keeps it.
  if (!moved) throw new Error("the page keeps its name");
}

// Asked once per page, after its text has been read: the back end answers commands one at
// a time, and the text is what the user waits for.
function usePageMeta(path: string | null, wikiDir: string | null, loading: boolean): PageMeta | null {
  const [meta, setMeta] = useState<PageMeta | null>(null);
  useEffect(() => {
    setMeta(null);
    if (!path || !wikiDir || loading) return;
    let live = true;
    // A turn later: an open that is starting has sent its read by then.
    const timer = setTimeout(() =>
      commandApi.getPageMeta(path, wikiDir).then(
        (m) => live && setMeta(m),
        () => live && setMeta(null),
      ),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [path, wikiDir, loading]);
  return meta;
}

// Counting walks the whole text: while the user types it waits for a pause, so a keystroke on
// a long page costs no count.
const WORD_COUNT_PAUSE_MS = 300;
const LONG_TEXT = 100_000;

function useWordCount(text: string, path: string | null): number {
  const [counted, setCounted] = useState(() => ({ path, count: wordCount(text) }));
  useEffect(() => {
    const t = setTimeout(() => setCounted({ path, count: wordCount(text) }), WORD_COUNT_PAUSE_MS);
    return () => clearTimeout(t);
  }, [text, path]);
  // Another page's count is shown at once, unless its text is long: then after the pause too.
  return counted.path === path || text.length > LONG_TEXT ? counted.count : wordCount(text);
}

function useDelayedFlag(on: boolean, delayMs: number): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    setShown(false);
    if (!on) return;
    const t = setTimeout(() => setShown(true), delayMs);
    return () => clearTimeout(t);
  }, [on, delayMs]);
  return shown;
}

export function DocumentPane() {
  useAutosave();
  useFileChangedListener();
  const tab = useTabsStore((s) => s.tabs.find((t) => t.id === s.activeTabId));
  // Only the fields shown here: a keystroke changes the store's text version, and the pane (with
  // the editor in it) would otherwise draw again after each one.
  const doc = useCurrentDocStore(useShallow((s) => ({ currentPath: s.currentPath, isLoading: s.isLoading, content: s.content })));
  const { wikiDir, pageTree } = useWikiTreeStore();
  const meta = usePageMeta(doc.currentPath, wikiDir, doc.isLoading);
  const [find, setFind] = useState<{ query?: string; token: number } | null>(null);
  const [sourceOpen, setSourceOpen] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const loadingShown = useDelayedFlag(doc.isLoading, LOADING_VIEW_DELAY_MS);
  const words = useWordCount(doc.content, doc.currentPath);

  const kind = tab?.kind ?? "markdown";
  const isHome = !!tab && !tab.path && !!tab.isHome;
  const isDraft = !!tab && !tab.path && !tab.isHome;
  const toolsApply = kind === "markdown" && !!doc.currentPath && !isDraft;
  const relPath = doc.currentPath ? relativeToWiki(doc.currentPath, wikiDir) : "";
  const title = isDraft ? (tab?.draftTitle ?? "") : pageTitle(relPath);

  useEffect(() => {
    const t = setTimeout(() => void loadEditor(), EDITOR_PREFETCH_MS);
    return () => clearTimeout(t);
  }, []);

  const openFind = useCallback((query?: string) => setFind((f) => ({ query, token: (f?.token ?? 0) + 1 })), []);

  useEffect(() => {
    if (!toolsApply) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.key === "f" || e.key === "F") && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        openFind();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [toolsApply, openFind]);

  if (isHome && tab) {
    return (
      <div className="pane">
        <HomeView
          onNewDoc={() => {
            useTabsStore.getState().setTabHome(tab.id, false);
            useCurrentDocStore.getState().requestTitleFocus();
          }}
        />
      </div>
    );
  }

  const draftFolder = tab?.draftFolder ?? "";
  const inlineError = isDraft
    ? draftError(title, draftFolder, (f, t) => folderHasPage(pageTree, f, t))
    : null;
  return (
    <div className="pane">
      {toolsApply && !find && (
        <div className="pane-tools">
          <button className="pane-tool" title="分享此文档" onMouseDown={() => setShareOpen(true)}>
            {shareIcon}
          </button>
          <button className="pane-tool" title="查找 / 替换 (⌘F)" onMouseDown={() => openFind()}>
            {searchIcon}
          </button>
          <button
            className="pane-tool"
            title="查看 Markdown 源码"
            onMouseDown={() => {
              useCurrentDocStore.getState().pullText();
              setSourceOpen(true);
            }}
          >
            {sourceIcon}
          </button>
        </div>
      )}
      {toolsApply && find && (
        <Suspense fallback={null}>
          <FindReplaceBar
            key={find.query ?? ""}
            initialQuery={find.query}
            focusToken={find.token}
            onClose={() => setFind(null)}
            getEditorRoot={() => document.querySelector<HTMLElement>(".md-editor-container")}
          />
        </Suspense>
      )}
      {sourceOpen && doc.currentPath && (
        <RawSourceViewer title={lastPart(doc.currentPath)} content={doc.content} onClose={() => setSourceOpen(false)} />
      )}
      {shareOpen && <ShareDialog relPath={relPath} title={title} onClose={() => setShareOpen(false)} />}
      {/* An image or a PDF has a header too, with its file name, folder and dates; its name is
          not edited here, and it has no text to count. */}
      <DocHeader
        title={title}
        onRename={kind === "markdown" && !isDraft && doc.currentPath ? renameFromHeader : undefined}
        createdAt={meta?.created_at}
        updatedAt={meta?.modified_at}
        wordCount={kind === "markdown" ? words : undefined}
        folderPath={isDraft ? undefined : breadcrumb(relPath)}
        draftMode={isDraft}
        onTitleCommit={(t) => {
          if (!tab) return;
          const tabs = useTabsStore.getState();
          tabs.setDraftTitle(tab.id, t);
          void tabs.tryCommit(tab.id);
        }}
        folderPicker={
          isDraft && tab ? (
            <FolderPicker
              value={tab.draftFolder}
              onSelect={(folder) => {
                const tabs = useTabsStore.getState();
                tabs.setDraftFolder(tab.id, folder);
                void tabs.tryCommit(tab.id);
              }}
            />
          ) : undefined
        }
        inlineError={inlineError}
      />
      <PaneBody tab={tab} loadingShown={loadingShown} onRequestFind={openFind} />
    </div>
  );
}

interface PaneBodyProps {
  tab: Tab | undefined;
  loadingShown: boolean;
  onRequestFind: (text: string) => void;
}

const onEditorNavigate = (target: string) => void navigateWikilink(target);

function PaneBody({ tab, loadingShown, onRequestFind }: PaneBodyProps) {
  const doc = useCurrentDocStore(
    useShallow((s) => ({
      currentPath: s.currentPath,
      isLoading: s.isLoading,
      isDirty: s.isDirty,
      content: s.content,
      reloadNonce: s.reloadNonce,
      shouldFocus: s.shouldFocus,
      clearShouldFocus: s.clearShouldFocus,
    })),
  );
  const kind = tab?.kind ?? "markdown";
  const isDraft = !!tab && !tab.path && !tab.isHome;
  if (kind === "image" && doc.currentPath) {
    return (
      <div className="pane-body pane-image">
        <img src={convertFileSrc(doc.currentPath)} alt={lastPart(doc.currentPath)} draggable={false} />
      </div>
    );
  }
  if (kind === "pdf" && doc.currentPath) {
    return (
      <div className="pane-body">
        <iframe className="pane-pdf" src={convertFileSrc(doc.currentPath)} title={lastPart(doc.currentPath) || "PDF"} />
      </div>
    );
  }
  if (doc.isLoading) {
    return (
      <div className="pane-body pane-centre">
        <div className={`pane-loading${loadingShown ? " shown" : ""}`}>正在打开…</div>
      </div>
    );
  }
  if (!isDraft && tab?.isError && !doc.isDirty && doc.content === "") {
    return (
      <div className="pane-body pane-centre">
        <div className="pane-failed">
          <div>加载失败</div>
          <button onMouseDown={() => void useTabsStore.getState().reloadActiveDoc()}>重试</button>
        </div>
      </div>
    );
  }
  return (
    <div className="pane-body pane-editor">
      <Suspense fallback={null}>
        <MarkdownEditor
          content={doc.content}
          filePath={doc.currentPath ?? ""}
          reloadKey={doc.reloadNonce}
          shouldFocus={doc.shouldFocus}
          onFocused={doc.clearShouldFocus}
          onChange={reportEditorEdit}
          onNavigate={onEditorNavigate}
          onRequestFind={onRequestFind}
        />
      </Suspense>
    </div>
  );
}
