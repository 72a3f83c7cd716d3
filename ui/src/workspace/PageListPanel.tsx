import { useCallback, useEffect, useMemo, useState } from "react";
import { commandApi } from "../commands/commandApi";
import type { PageMeta, SearchResult } from "../commands/types";
import { useAskStore } from "../stores/askStore";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { ContextMenu, pageMenuItems } from "./ContextMenu";
import { copyPage, deletePageConfirmed, revealPage } from "./pageActions";
import { formatDateTime, isValidPageTitle, parentOf } from "./paths";
import { pageNode, renameEntry } from "./treeOps";

export type SortField = "name" | "created_at" | "modified_at";
export type SortDir = "asc" | "desc";

const PAGE_STEP = 50;
const SEARCH_DELAY_MS = 300;
const SORT_BUTTONS: [string, SortField, SortDir][] = [
  ["名称", "name", "asc"],
  ["创建时间", "created_at", "desc"],
  ["编辑时间", "modified_at", "desc"],
];

export function sortPages(pages: PageMeta[], field: SortField, dir: SortDir): PageMeta[] {
  const sign = dir === "desc" ? -1 : 1;
  const cmp =
    field === "name"
      ? (a: PageMeta, b: PageMeta) => a.name.localeCompare(b.name)
      : (a: PageMeta, b: PageMeta) => a[field] - b[field];
  return [...pages].sort((a, b) => sign * cmp(a, b));
}

type Entry = { kind: "page"; page: PageMeta } | { kind: "hit"; hit: SearchResult };

function entryPath(e: Entry) {
  return e.kind === "page" ? e.page.path : e.hit.path;
}
function entryName(e: Entry) {
  return e.kind === "page" ? e.page.name : e.hit.name;
}
function entryRel(e: Entry) {
  return e.kind === "page" ? e.page.relative_path : e.hit.relative_path;
}

function Badge({ relPath }: { relPath: string }) {
  const i = relPath.lastIndexOf("/");
  return i < 0 ? null : <span className="page-badge">{relPath.slice(0, i)}</span>;
}

// Renames from the list: the back end refuses an existing target.
export async function renameFromList(path: string, text: string) {
  const title = text.trim();
  if (!isValidPageTitle(title)) return;
  await renameEntry(pageNode(path), `${parentOf(path)}/${title}.md`, {
    flush: "Failed to rename file:",
    rename: "Failed to rename file:",
  });
}

function useSearch(query: string, wikiDir: string | null, treeVersion: number) {
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  useEffect(() => {
    const q = query.trim();
    if (!wikiDir || !q) {
      // A search still running was cancelled by this change and will not end its own loading.
      setResults([]);
      setSearching(false);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      setSearching(true);
      commandApi
        .searchPages(wikiDir, q)
        .then((r) => live && setResults(r), (e) => console.error("search_pages failed:", e))
        .finally(() => live && setSearching(false));
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, wikiDir, treeVersion]);
  return { results, searching };
}

export function PageListPanel() {
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  const treeVersion = useWikiTreeStore((s) => s.treeVersion);
  const currentPath = useCurrentDocStore((s) => s.currentPath);
  const [pages, setPages] = useState<PageMeta[]>([]);
  const [listing, setListing] = useState(false);
  const [listNonce, setListNonce] = useState(0);
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<{ field: SortField; dir: SortDir }>({ field: "modified_at", dir: "desc" });
  const [visible, setVisible] = useState(PAGE_STEP);
  const [menu, setMenu] = useState<{ entry: Entry; x: number; y: number } | null>(null);
  const [rename, setRename] = useState<{ path: string; text: string } | null>(null);
  const { results, searching } = useSearch(query, wikiDir, treeVersion);
  const relist = useCallback(() => setListNonce((n) => n + 1), []);

  useEffect(() => {
    // The tree's first read comes first: it bumps treeVersion, which lists the pages then.
    if (!wikiDir || treeVersion === 0) return;
    let live = true;
    setListing(true);
    commandApi
      .listAllPages(wikiDir)
      .then((p) => live && setPages(p), () => undefined)
      .finally(() => live && setListing(false));
    return () => {
      live = false;
    };
  }, [wikiDir, treeVersion, listNonce]);

  useEffect(() => setVisible(PAGE_STEP), [query, sort]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setRename(null);
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const searchMode = query.trim() !== "";
  const entries: Entry[] = useMemo(
    () =>
      searchMode
        ? results.map((hit) => ({ kind: "hit", hit }))
        : sortPages(pages, sort.field, sort.dir).map((page) => ({ kind: "page", page })),
    [searchMode, results, pages, sort],
  );
  const closeMenu = useCallback(() => setMenu(null), []);

  if (!wikiDir) return <div className="panel-empty">请在设置中选择 Wiki 目录</div>;
  const loading = listing || searching;

  const open = (e: Entry, newTab: boolean) =>
    void useTabsStore.getState().openDocByPath(entryPath(e), entryName(e), newTab);
  const onRowDown = (e: React.MouseEvent, entry: Entry) => {
    if (rename?.path === entryPath(entry)) return;
    open(entry, e.detail === 2 || e.metaKey || e.ctrlKey);
    if (e.button === 2) setMenu({ entry, x: e.clientX, y: e.clientY });
  };
  const confirmRename = () => {
    if (!rename) return;
    const r = rename;
    setRename(null);
    renameFromList(r.path, r.text).then(relist, (e) => console.error("Failed to rename file:", e));
  };

  return (
    <div className="page-list">
      <input
        className="page-list-search"
        placeholder="全文检索 wiki 内容..."
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="page-list-bar">
        {!searchMode &&
          SORT_BUTTONS.map(([label, field, dir]) => (
            <button
              key={field}
              className={`page-list-sort${sort.field === field ? " active" : ""}`}
              onMouseDown={() =>
                setSort(sort.field === field ? { field, dir: sort.dir === "asc" ? "desc" : "asc" } : { field, dir })
              }
            >
              {label}
              {sort.field === field && (sort.dir === "asc" ? " ▲" : " ▼")}
            </button>
          ))}
        <span className="page-list-count">
          {entries.length} {searchMode ? "个匹配" : "篇"}
        </span>
      </div>
      <div
        className="page-list-scroll"
        onScroll={(e) => {
          const el = e.currentTarget;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 40) {
            setVisible((v) => Math.min(v + PAGE_STEP, Math.max(entries.length, PAGE_STEP)));
          }
        }}
      >
        {loading ? (
          <div className="page-list-note">加载中...</div>
        ) : entries.length === 0 && query !== "" ? (
          <div className="page-list-note">无匹配结果</div>
        ) : (
          entries.slice(0, visible).map((entry) => {
            const path = entryPath(entry);
            const isOpen = path === currentPath;
            if (rename?.path === path) {
              return (
                <div key={path} className="page-row">
                  <input
                    className="page-rename"
                    autoFocus
                    onFocus={(e) => e.currentTarget.select()}
                    value={rename.text}
                    onChange={(e) => setRename({ path, text: e.target.value })}
                    onKeyDown={(e) => e.key === "Enter" && confirmRename()}
                    onBlur={() => setRename(null)}
                  />
                </div>
              );
            }
            return (
              <div
                key={path}
                className={`page-row${entry.kind === "hit" ? " hit" : ""}${isOpen ? " open" : ""}`}
                onMouseDown={(e) => onRowDown(e, entry)}
                onContextMenu={(e) => e.preventDefault()}
              >
                <div className="page-row-name">
                  <span className="page-row-title">{entryName(entry)}</span>
                  <Badge relPath={entryRel(entry)} />
                </div>
                {entry.kind === "hit" ? (
                  <div className="search-snippet" dangerouslySetInnerHTML={{ __html: onlyBold(entry.hit.snippet) }} />
                ) : (
                  <div className="page-row-dates">
                    创建: {formatDateTime(entry.page.created_at) || "-"} 编辑: {formatDateTime(entry.page.modified_at) || "-"}
                  </div>
                )}
              </div>
            );
          })
        )}
        {!loading && visible < entries.length && <div className="page-list-note">滚动加载更多...</div>}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          items={pageMenuItems({
            open: () => open(menu.entry, false),
            openInNewTab: () => open(menu.entry, true),
            rename: () => setRename({ path: entryPath(menu.entry), text: entryName(menu.entry) }),
            copy: () =>
              void copyPage(entryPath(menu.entry), entryName(menu.entry)).then(relist, (e) =>
                console.error("Failed to copy file:", e),
              ),
            ask: () => useAskStore.getState().askAboutDocument(entryPath(menu.entry)),
            reveal: () => revealPage(entryPath(menu.entry)),
            remove: () =>
              void deletePageConfirmed(entryPath(menu.entry), entryName(menu.entry)).then(relist, (e) =>
                console.error("Failed to delete file:", e),
              ),
          })}
        />
      )}
    </div>
  );
}

// Snippets come escaped from the back end with only <b> added; anything else that
// looks like markup is escaped again before it reaches the page.
export function onlyBold(snippet: string): string {
  return snippet
    .split(/(<\/?b>)/)
    .map((part) => (part === "<b>" || part === "</b>" ? part : part.replace(/</g, "&lt;").replace(/>/g, "&gt;")))
    .join("");
}
