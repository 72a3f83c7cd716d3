import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChevronRight, Plus } from "lucide-react";
import type { TreeNode } from "../commands/types";
import { useRowWindow } from "../platform/useRowWindow";
import { useAskStore } from "../stores/askStore";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { ContextMenu, pageMenuItems } from "./ContextMenu";
import { copyPage, deletePageConfirmed, revealPage } from "./pageActions";
import { findNodeByPath, parentOf, stripMd, trimSlash } from "./paths";
import {
  checkMove,
  contentPathOf,
  demoteLeftSection,
  moveNode,
  newChildPage,
  newFolder,
  nodeTitle,
  openTreeNode,
  renameNode,
} from "./treeOps";

const RESOURCES = "_resources";

// Top level: as received; inside a folder: its folders, then its files.
export function visibleChildren(nodes: TreeNode[], topLevel: boolean): TreeNode[] {
  const shown = nodes.filter((n) => n.name !== RESOURCES);
  if (topLevel) return shown;
  return [...shown.filter((n) => n.is_dir), ...shown.filter((n) => !n.is_dir)];
}

// The node being dragged inside the tree. Kept here rather than in the drag's data, which
// the page may not read before the drop; drags from elsewhere leave it null.
let dragged: TreeNode | null = null;

// Drag handlers for a drop target that stands for `folder`: the row of a folder, or the
// header for the top level. A target that refuses the dragged node shows no drop mark.
function dropHandlers(folder: string, setTarget: (folder: string | null) => void) {
  const accepts = () => dragged !== null && checkMove(dragged, folder) === "move";
  return {
    onDragOver: (e: React.DragEvent) => {
      if (!accepts()) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
      setTarget(folder);
    },
    onDragLeave: () => setTarget(null),
    onDrop: (e: React.DragEvent) => {
      const node = dragged;
      setTarget(null);
      if (!node || !accepts()) return;
      e.preventDefault();
      e.stopPropagation();
      dragged = null;
      moveNode(node, folder).catch((err) => console.error("Failed to move:", err));
    },
  };
}

function dragHandlers(node: TreeNode) {
  return {
    draggable: true,
    onDragStart: (e: React.DragEvent) => {
      dragged = node;
      if (e.dataTransfer) {
        e.dataTransfer.effectAllowed = "move";
        e.dataTransfer.setData("text/plain", node.name);
      }
    },
    onDragEnd: () => {
      dragged = null;
    },
  };
}

interface RowCallbacks {
  onMenu: (node: TreeNode, x: number, y: number) => void;
  renaming: TreeNode | null;
  renameText: string;
  setRenameText: (text: string) => void;
  confirmRename: () => void;
  cancelRename: () => void;
  dropTarget: string | null;
  setDropTarget: (folder: string | null) => void;
}

function RenameField({ depth, cb }: { depth: number; cb: RowCallbacks }) {
  return (
    <div className="tree-row" style={{ paddingLeft: 8 + depth * 16 }}>
      <input
        className="tree-rename"
        autoFocus
        value={cb.renameText}
        onChange={(e) => cb.setRenameText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") cb.confirmRename();
          else if (e.key === "Escape") cb.cancelRename();
        }}
        onBlur={cb.cancelRename}
      />
    </div>
  );
}

// Made once: an icon element made afresh in each draw of a row draws the icon's SVG again.
const chevronIcon = <ChevronRight size={12} />;
const addIcon = <Plus size={12} />;

export function WikiTreeRow({ node, depth, cb }: { node: TreeNode; depth: number; cb: RowCallbacks }) {
  const expanded = useWikiTreeStore((s) => s.expandedPaths.has(node.path));
  // Whether this row is the open page, not the open page itself: opening a page then draws
  // the two rows whose mark changes, not every row in view.
  const active = useCurrentDocStore((s) => s.currentPath === contentPathOf(node));
  const hasChildren = (node.children ?? []).length > 0;
  if (cb.renaming?.path === node.path) return <RenameField depth={depth} cb={cb} />;

  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button === 2 && !node.is_dir) {
      cb.onMenu(node, e.clientX, e.clientY);
      return;
    }
    if (e.button !== 0) return;
    const newTab = e.detail === 2 || e.metaKey || e.ctrlKey;
    openTreeNode(node, newTab).catch((err) => console.error("Failed to open node:", err));
    if (hasChildren) useWikiTreeStore.getState().toggleExpanded(node.path);
  };
  const dropMark = node.is_dir && cb.dropTarget === node.path ? " drop-target" : "";
  return (
    <div
      className={`tree-row${active ? " active" : ""}${node.is_dir ? " folder" : ""}${dropMark}`}
      style={{ paddingLeft: 8 + depth * 16 }}
      data-path={node.path}
      {...dragHandlers(node)}
      {...(node.is_dir ? dropHandlers(node.path, cb.setDropTarget) : {})}
      onMouseDown={onMouseDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {hasChildren ? (
        <span
          className={`tree-chevron${expanded ? " open" : ""}`}
          onMouseDown={(e) => {
            e.stopPropagation();
            if (e.button === 0) useWikiTreeStore.getState().toggleExpanded(node.path);
          }}
        >
          {chevronIcon}
        </span>
      ) : (
        <span className="tree-spacer" />
      )}
      <span className="tree-label">{node.name}</span>
      {node.name !== RESOURCES && (
        <button
          className="tree-add"
          title="在此节点下新建子文档"
          onMouseDown={(e) => {
            e.stopPropagation();
            newChildPage(node, true).catch((err) => console.error("Failed to add child:", err));
          }}
        >
          {addIcon}
        </button>
      )}
    </div>
  );
}

export interface TreeLine {
  readonly node: TreeNode;
  readonly depth: number;
}

/** The rows the tree shows, in order: every node whose folders above it are open. */
export function treeLines(tree: TreeNode[], expanded: ReadonlySet<string>): TreeLine[] {
  const lines: TreeLine[] = [];
  const visit = (nodes: TreeNode[], depth: number) => {
    for (const node of visibleChildren(nodes, depth === 0)) {
      lines.push({ node, depth });
      if ((node.children ?? []).length > 0 && expanded.has(node.path)) visit(node.children, depth + 1);
    }
  };
  visit(tree, 0);
  return lines;
}

// A wiki of thousands of pages would draw thousands of rows at start: only the rows in view
// are drawn.
let shownMarked = false;
// A row's height as the stylesheet draws it: the first rows are drawn at this height and
// measured once painted.
const ROW_HEIGHT = 27;

function TreeRows({ tree, cb, scroller }: { tree: TreeNode[]; cb: RowCallbacks; scroller: React.RefObject<HTMLElement | null> }) {
  const expanded = useWikiTreeStore((s) => s.expandedPaths);
  const lines = useMemo(() => treeLines(tree, expanded), [tree, expanded]);
  const list = useRef<HTMLDivElement>(null);
  const { start, end, spacer } = useRowWindow(scroller, list, lines.length, ".tree-row", ROW_HEIGHT);
  useEffect(() => {
    // The first rows drawn: read by the workspace benchmark.
    if (lines.length > 0 && !shownMarked) {
      shownMarked = true;
      performance.mark?.("fw-tree-shown");
    }
  }, [lines.length]);
  return (
    <div ref={list} className="tree-rows" style={spacer}>
      {lines.slice(start, end).map(({ node, depth }) => (
        <WikiTreeRow key={node.path} node={node} depth={depth} cb={cb} />
      ))}
    </div>
  );
}

// The siblings of a node: its parent's children, or the top level.
function siblingsOf(tree: TreeNode[], node: TreeNode): TreeNode[] {
  const parent = findNodeByPath(tree, parentOf(node.path));
  return parent ? (parent.children ?? []) : tree;
}

async function deleteFromTree(node: TreeNode) {
  try {
    if (!(await deletePageConfirmed(node.path, node.name))) return;
  } catch (e) {
    console.error("Failed to delete file:", e);
    return;
  }
  await demoteLeftSection(parentOf(node.path), "delete");
}

export function WikiTreePanel() {
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  const tree = useWikiTreeStore((s) => s.pageTree);
  const [hover, setHover] = useState(false);
  const [menu, setMenu] = useState<{ node: TreeNode; x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<TreeNode | null>(null);
  const [renameText, setRenameText] = useState("");
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const panel = useRef<HTMLDivElement>(null);

  const startRename = (node: TreeNode, text = nodeTitle(node)) => {
    setRenaming(node);
    setRenameText(text);
  };
  const cancelRename = useCallback(() => setRenaming(null), []);
  const closeMenu = useCallback(() => setMenu(null), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && cancelRename();
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [cancelRename]);

  if (!wikiDir) return <div className="panel-empty">请在设置中选择 Wiki 目录</div>;

  const cb: RowCallbacks = {
    onMenu: (node, x, y) => setMenu({ node, x, y }),
    renaming,
    renameText,
    setRenameText,
    cancelRename,
    dropTarget,
    setDropTarget,
    confirmRename: () => {
      const node = renaming;
      setRenaming(null);
      if (!node) return;
      renameNode(node, renameText, siblingsOf(tree, node)).catch((e) => console.error("Failed to rename:", e));
    },
  };
  const addFolder = () =>
    newFolder(wikiDir, tree).then(
      (node) => startRename(node, node.name),
      (e) => console.error("Failed to add folder:", e),
    );
  const root: TreeNode = { name: "", path: wikiDir, is_dir: true, content_path: null, children: tree };
  return (
    <div className="tree-panel" ref={panel}>
      <div
        className={`tree-header${dropTarget === trimSlash(wikiDir) ? " drop-target" : ""}`}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        {...dropHandlers(trimSlash(wikiDir), setDropTarget)}
      >
        <span className="tree-header-title">Wiki Tree</span>
        {(hover || tree.length === 0) && (
          <button className="tree-header-add" title="新建目录" onMouseDown={() => void addFolder()}>
            <Plus size={14} />
          </button>
        )}
      </div>
      {renaming && !findNodeByPath(tree, renaming.path) && <RenameField depth={0} cb={cb} />}
      {tree.length === 0 ? (
        <div className="tree-empty">
          还没有文档
          <br />
          从这里创建第一篇吧
          <button
            className="tree-empty-new"
            onMouseDown={() => newChildPage(root, true).catch((e) => console.error("Failed to add child:", e))}
          >
            + 新建文档
          </button>
        </div>
      ) : (
        <TreeRows tree={tree} cb={cb} scroller={panel} />
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          items={pageMenuItems({
            open: () => void openTreeNode(menu.node, false).catch((e) => console.error("Failed to read page:", e)),
            openInNewTab: () =>
              void openTreeNode(menu.node, true).catch((e) => console.error("Failed to read page:", e)),
            rename: () => startRename(menu.node),
            copy: () =>
              void copyPage(menu.node.path, stripMd(menu.node.name))
                .then(() => useWikiTreeStore.getState().refreshTree())
                .catch((e) => console.error("Failed to copy file:", e)),
            ask: () => useAskStore.getState().askAboutDocument(menu.node.path),
            reveal: () => revealPage(menu.node.path),
            remove: () => void deleteFromTree(menu.node),
          })}
        />
      )}
    </div>
  );
}
