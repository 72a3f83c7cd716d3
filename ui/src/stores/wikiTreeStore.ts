import { create } from "zustand";
import { commandApi } from "../commands/commandApi";
import type { TreeNode } from "../commands/types";
import { takeStartListing } from "../platform/startRequests";

interface WikiTreeState {
  wikiDir: string | null;
  pageTree: TreeNode[];
  expandedPaths: Set<string>;
  treeVersion: number;
  _initialized: boolean;
  setWikiDir(dir: string): Promise<void>;
  refreshTree(): Promise<void>;
  toggleExpanded(path: string): void;
  setExpanded(path: string, open: boolean): void;
}

const RESOURCES = "_resources";

// Top-level folders and their direct subfolders start open; "_resources" never does.
export function initialExpansion(tree: TreeNode[]): Set<string> {
  const open = new Set<string>();
  const visit = (nodes: TreeNode[], depth: number) => {
    if (depth > 1) return;
    for (const n of nodes) {
      if (!n.is_dir || n.name === RESOURCES) continue;
      open.add(n.path);
      visit(n.children ?? [], depth + 1);
    }
  };
  visit(tree, 0);
  return open;
}

export const useWikiTreeStore = create<WikiTreeState>()((set, get) => {
  const showTree = (tree: TreeNode[]) => {
    if (!get()._initialized) {
      set((s) => ({
        pageTree: tree,
        expandedPaths: initialExpansion(tree),
        _initialized: true,
        treeVersion: s.treeVersion + 1,
      }));
    } else {
      set((s) => ({ pageTree: tree, treeVersion: s.treeVersion + 1 }));
    }
  };
  return {
    wikiDir: null,
    pageTree: [],
    expandedPaths: new Set(),
    treeVersion: 0,
    _initialized: false,

    async setWikiDir(dir) {
      set({ wikiDir: dir });
      // Both requests go out at once and are answered in order (the listing may have gone out
      // with the page's first requests already): the tree shows without waiting for the
      // watcher to cover every folder, and a second listing taken once the watch stands
      // catches whatever changed in between.
      const listed = takeStartListing(dir) ?? commandApi.listPages(dir);
      const watched = commandApi.watchWikiDir(dir);
      watched.catch(() => {}); // awaited below; a failed listing must not leave it unheard
      let tree: TreeNode[];
      try {
        tree = await listed;
      } catch (e) {
        await watched;
        throw e;
      }
      performance.mark?.("fw-tree-listed");
      // A folder chosen while this one was listed keeps its own tree.
      if (get().wikiDir === dir) showTree(tree);
      await watched;
      performance.mark?.("fw-wiki-watched");
      // The tree on screen stays if this one fails: the next change on disk lists it again.
      const again = await commandApi.listPages(dir).catch(() => tree);
      if (get().wikiDir === dir && JSON.stringify(again) !== JSON.stringify(tree)) showTree(again);
    },

    async refreshTree() {
      const dir = get().wikiDir;
      if (!dir) return;
      const tree = await commandApi.listPages(dir);
      if (get().wikiDir !== dir) return;
      set((s) => ({ pageTree: tree, treeVersion: s.treeVersion + 1 }));
    },

    toggleExpanded(path) {
      get().setExpanded(path, !get().expandedPaths.has(path));
    },

    setExpanded(path, open) {
      const next = new Set(get().expandedPaths);
      if (open) next.add(path);
      else next.delete(path);
      set({ expandedPaths: next });
    },
  };
});
