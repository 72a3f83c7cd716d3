import { create } from "zustand";
import { commandApi } from "../commands/commandApi";
import { refreshDocFromCloud, writeAsSelf } from "../sync/services";
import { confirmOkCancel } from "../platform/nativeDialogs";
import { folderHasPage, isValidPageTitle, lastPart, parentOf, relativeToWiki, trimSlash } from "../workspace/paths";
import { textForSave, useCurrentDocStore, type TextReader } from "./currentDocStore";
import { writeOwnEdits } from "./outsideChanges";
import { useWikiTreeStore } from "./wikiTreeStore";

export type TabKind = "markdown" | "pdf" | "image";
export type TabSyncStatus = "clean" | "pending" | "conflict" | "error";

export interface Tab {
  id: string;
  path: string;
  title: string;
  isDirty: boolean;
  isError: boolean;
  kind: TabKind;
  isHome?: boolean;
  draftFolder?: string;
  draftTitle?: string;
  draftContent?: string;
  syncStatus?: TabSyncStatus;
}

export const READ_MEASURE = "fw-read-page";
export const BLANK_TAB_TITLE = "新标签页";
const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"]);

export function tabKindForPath(path: string): TabKind {
  if (!path) return "markdown";
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  if (ext === "pdf") return "pdf";
  return IMAGE_EXTENSIONS.has(ext) ? "image" : "markdown";
}

function newId(): string {
  return crypto.randomUUID();
}

export function makeBlankTab(): Tab {
  return {
    id: newId(),
    path: "",
    title: BLANK_TAB_TITLE,
    isDirty: false,
    isError: false,
    kind: "markdown",
    isHome: true,
    draftFolder: "",
  };
}

interface TabsState {
  tabs: Tab[];
  activeTabId: string;
  confirmingCloseId: string | null;
  openTab(path: string, title: string, text: string, newTab?: boolean, focus?: boolean): Promise<void>;
  openDocByPath(path: string, title: string, newTab?: boolean, focus?: boolean): Promise<void>;
  reloadActiveDoc(): Promise<void>;
  closeTab(id: string, opts?: { force?: boolean }): Promise<"closed" | "needs-confirm" | "none">;
  requestClose(id: string): Promise<void>;
  cancelClose(): void;
  switchTab(id: string): Promise<void>;
  newBlankTab(): Promise<void>;
  markCurrentDirty(): void;
  markCurrentError(flag: boolean): void;
  renameCurrentTab(title: string, path: string): void;
  setTabSyncStatus(path: string, status: TabSyncStatus): void;
  remapPath(oldPath: string, newPath: string): void;
  setDraftTitle(id: string, title: string): void;
  setTabHome(id: string, flag: boolean): void;
  setDraftFolder(id: string, folder: string): void;
  tryCommit(id: string): Promise<void>;
}

const doc = () => useCurrentDocStore.getState();

function initialState() {
  const tab = makeBlankTab();
  return { tabs: [tab], activeTabId: tab.id, confirmingCloseId: null };
}

export const useTabsStore = create<TabsState>()((set, get) => {
  // A patch that changes nothing leaves the tab list as it is: every keystroke marks the tab
  // dirty, and a new list would redraw everything that shows the tabs.
  const patchTab = (id: string, patch: Partial<Tab>) => {
    const tab = get().tabs.find((t) => t.id === id);
    if (tab && Object.entries(patch).every(([k, v]) => tab[k as keyof Tab] === v)) return;
    set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));
  };
  const active = () => get().tabs.find((t) => t.id === get().activeTabId);
  const isActive = (id: string) => get().activeTabId === id;

  // Writes the open page's latest text before it is left. Keys typed while a write runs are
  // written by one more, since the page's text is replaced once it is left.
  async function writeLatest(path: string): Promise<void> {
    for (;;) {
      const { text, unchangedSince } = textForSave();
      if (!(await writeOwnEdits(path, text)) || unchangedSince() || doc().currentPath !== path) return;
    }
  }

  // Writes the page of the tab being left when it has edits, and keeps a draft's text in
  // the tab. A failed write marks the tab; the caller goes on either way.
  async function secureActiveTab(): Promise<void> {
    const tab = active();
    if (!tab) return;
    const d = doc();
    if (tab.path) {
      if (!d.isDirty || d.currentPath !== tab.path || tab.kind !== "markdown") return;
      try {
        await writeLatest(tab.path);
        patchTab(tab.id, { isDirty: false, isError: false });
        if (doc().currentPath === tab.path) doc().markClean();
      } catch (e) {
        console.error("secureActiveTab: writePage failed", e);
        patchTab(tab.id, { isError: true });
      }
    } else if (!tab.isHome) {
      patchTab(tab.id, { draftContent: d.pullText() });
    }
  }

  // `failure` is what a failed read logs, in the words of the operation that reads.
  async function loadDocContent(path: string, tabId: string, focus: boolean, failure: string): Promise<void> {
    doc().setCurrentPath(path, focus);
    doc().setLoading(true);
    try {
      const start = performance.now();
      const page = await commandApi.readPage(path);
      // The last read's time, for the benchmarks.
      performance.clearMeasures?.(READ_MEASURE);
      performance.measure?.(READ_MEASURE, { start, end: performance.now() });
      const d = doc();
      if (isActive(tabId) && d.currentPath === path && !d.isDirty) {
        d.setContentClean(page.content);
      }
    } catch (e) {
      console.error(failure, e);
      patchTab(tabId, { isError: true });
    } finally {
      if (doc().currentPath === path) doc().setLoading(false);
    }
  }

  // Puts a file whose text is known into the store: Markdown text or nothing.
  function showKnown(path: string, kind: TabKind, text: string, focus: boolean) {
    doc().setCurrentPath(path, focus);
    doc().setContentClean(kind === "markdown" ? text : "");
  }

  function showBlank(tab: Tab) {
    doc().setCurrentPath(null);
    doc().setContentClean(tab.draftContent ?? "");
  }

  // Shared by the two open operations; `show` puts the file into the store.
  async function open(
    path: string,
    title: string,
    newTab: boolean,
    show: (tabId: string, kind: TabKind) => Promise<void> | void,
  ): Promise<void> {
    await secureActiveTab();
    const existing = get().tabs.find((t) => t.path === path);
    if (existing) {
      if (isActive(existing.id) && doc().currentPath === path) {
        if (existing.kind === "markdown") await refreshDocFromCloud(path);
        return;
      }
      set({ activeTabId: existing.id });
      await show(existing.id, existing.kind);
      if (existing.kind === "markdown") await refreshDocFromCloud(path);
      return;
    }
    const kind = tabKindForPath(path);
    const current = active();
    let id: string;
    if (newTab || !current) {
      const tab: Tab = { id: newId(), path, title, isDirty: false, isError: false, kind };
      id = tab.id;
      set((s) => ({ tabs: [...s.tabs, tab], activeTabId: tab.id }));
    } else {
      id = current.id;
      set((s) => ({
        tabs: s.tabs.map((t) =>
          t.id === id
            ? { id, path, title, kind, isDirty: false, isError: false, syncStatus: t.syncStatus }
            : t,
        ),
      }));
    }
    await show(id, kind);
    if (kind === "markdown") await refreshDocFromCloud(path);
  }

  return {
    ...initialState(),

    openTab(path, title, text, newTab = false, focus = false) {
      return open(path, title, newTab, (_id, kind) => showKnown(path, kind, text, focus));
    },

    openDocByPath(path, title, newTab = false, focus = false) {
      return open(path, title, newTab, (id, kind) =>
        kind === "markdown" ? loadDocContent(path, id, focus, "loadDocContent: readPage failed") : showKnown(path, kind, "", focus),
      );
    },

    async reloadActiveDoc() {
      const tab = active();
      if (!tab || !tab.path || tab.kind !== "markdown") return;
      patchTab(tab.id, { isError: false });
      await loadDocContent(tab.path, tab.id, false, "loadDocContent: readPage failed");
    },

    async closeTab(id, opts = {}) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab) return "none";
      const wasActive = isActive(id);
      if (!opts.force) {
        if (!tab.path) {
          const text = wasActive ? doc().pullText() : (tab.draftContent ?? "");
          if ((tab.draftTitle ?? "").trim() !== "" || text !== "") return "needs-confirm";
        }
        const d = doc();
        if (wasActive && tab.path && tab.kind === "markdown" && d.isDirty && d.currentPath === tab.path) {
          try {
            await writeLatest(tab.path);
          } catch (e) {
            console.error("closeTab: save failed", e);
            // Closing would drop the edits that could not be written: only when the user says so.
            if (!(await confirmOkCancel(`「${lastPart(tab.path)}」保存失败。仍然关闭并丢弃未保存的编辑吗？`))) {
              patchTab(tab.id, { isError: true });
              return "none";
            }
          }
        }
      }
      const index = get().tabs.findIndex((t) => t.id === id);
      if (index < 0) return "none";
      let tabs = get().tabs.filter((t) => t.id !== id);
      if (tabs.length === 0) tabs = [makeBlankTab()];
      if (!wasActive) {
        set({ tabs });
        return "closed";
      }
      const next = tabs[Math.min(index, tabs.length - 1)];
      set({ tabs, activeTabId: next.id });
      if (!next.path) {
        showBlank(next);
      } else if (next.kind !== "markdown") {
        showKnown(next.path, next.kind, "", false);
      } else {
        await loadDocContent(next.path, next.id, false, "Failed to load tab on close:");
        if (isActive(next.id)) await refreshDocFromCloud(next.path);
      }
      return "closed";
    },

    async requestClose(id) {
      if ((await get().closeTab(id)) === "needs-confirm") set({ confirmingCloseId: id });
    },

    cancelClose() {
      set({ confirmingCloseId: null });
    },

    async switchTab(id) {
      if (isActive(id)) return;
      const target = get().tabs.find((t) => t.id === id);
      if (!target) return;
      await secureActiveTab();
      set({ activeTabId: id });
      if (!target.path) {
        showBlank(target);
      } else if (target.kind !== "markdown") {
        showKnown(target.path, target.kind, "", false);
      } else {
        await loadDocContent(target.path, id, false, "switchTab: readPage failed");
        await refreshDocFromCloud(target.path);
      }
    },

    async newBlankTab() {
      await secureActiveTab();
      const tab = makeBlankTab();
      const current = active();
      const wikiDir = useWikiTreeStore.getState().wikiDir;
      if (current?.path && wikiDir) tab.draftFolder = parentOf(relativeToWiki(current.path, wikiDir));
      set((s) => ({ tabs: [...s.tabs, tab], activeTabId: tab.id }));
      doc().setCurrentPath(null);
      doc().setContentClean("");
    },

    markCurrentDirty() {
      patchTab(get().activeTabId, { isDirty: true, isError: false });
    },

    markCurrentError(flag) {
      patchTab(get().activeTabId, { isError: flag });
    },

    renameCurrentTab(title, path) {
      patchTab(get().activeTabId, { title, path });
    },

    setTabSyncStatus(path, status) {
      set((s) => ({ tabs: s.tabs.map((t) => (t.path === path ? { ...t, syncStatus: status } : t)) }));
    },

    remapPath(oldPath, newPath) {
      set((s) => ({ tabs: s.tabs.map((t) => (t.path === oldPath ? { ...t, path: newPath } : t)) }));
      doc().remapPath(oldPath, newPath);
    },

    setDraftTitle(id, title) {
      patchTab(id, { draftTitle: title });
    },

    setTabHome(id, flag) {
      patchTab(id, { isHome: flag });
    },

    setDraftFolder(id, folder) {
      patchTab(id, { draftFolder: folder });
    },

    async tryCommit(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab || tab.path || !isValidPageTitle(tab.draftTitle ?? "")) return;
      const folder = tab.draftFolder ?? "";
      const { wikiDir, pageTree } = useWikiTreeStore.getState();
      if (!wikiDir) return;
      const title = (tab.draftTitle ?? "").trim();
      if (folderHasPage(pageTree, folder, title)) return;
      const path = `${trimSlash(wikiDir)}/${folder ? folder + "/" : ""}${title}.md`;
      const { text, unchangedSince } = isActive(id) ? textForSave() : { text: tab.draftContent ?? "", unchangedSince: () => false };
      try {
        await writeAsSelf(path, () => commandApi.writePage(path, text));
      } catch (e) {
        console.error("tryCommit: writePage failed", e);
        return;
      }
      set((s) => ({
        tabs: s.tabs.map((t) => {
          if (t.id !== id) return t;
          const { draftTitle: _a, draftFolder: _b, draftContent: _c, ...rest } = t;
          return { ...rest, path, title };
        }),
      }));
      if (isActive(id)) {
        // The editor keeps what it shows; only the path and the clean mark change.
        const typedMeanwhile = !unchangedSince();
        doc().updatePath(path);
        if (!typedMeanwhile) doc().markClean();
      }
      await useWikiTreeStore.getState().refreshTree();
    },
  };
});

/** An edit in the open page's editor, with a reader of its text: the page and its tab turn dirty. */
export function reportEditorEdit(read: TextReader): void {
  useCurrentDocStore.getState().setContent(read);
  useTabsStore.getState().markCurrentDirty();
}

export function resetTabsStoreForTests(): void {
  useTabsStore.setState(initialState());
}
