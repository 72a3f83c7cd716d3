import { commandApi } from "../commands/commandApi";
import type { TreeNode } from "../commands/types";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { tabKindForPath, useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { syncMovePage } from "../sync/services";
import { saveOpenPage } from "./autosave";
import { findNodeByPath, lastPart, parentOf, stripMd } from "./paths";

// What the wiki tree does to the folder.

export const NEW_PAGE_NAME = "未命名文档";
export const NEW_FOLDER_NAME = "新建目录";

export function nodeTitle(node: TreeNode): string {
  return node.is_dir ? node.name : stripMd(node.name);
}

export function contentPathOf(node: TreeNode): string {
  if (!node.is_dir) return node.path;
  return node.content_path ?? `${node.path}/index.md`;
}

export async function openTreeNode(node: TreeNode, newTab: boolean): Promise<void> {
  const tabs = useTabsStore.getState();
  if (node.is_dir) {
    if (node.content_path) await tabs.openDocByPath(node.content_path, node.name, newTab);
    else await tabs.openTab(contentPathOf(node), node.name, "", newTab);
    return;
  }
  if (tabKindForPath(node.path) === "markdown") await tabs.openDocByPath(node.path, stripMd(node.name), newTab);
  else await tabs.openTab(node.path, node.name, "", newTab);
}

// "未命名文档", or the first "未命名文档 n" (n ≥ 2) that no sibling title takes, ignoring case.
export function newPageName(siblingTitles: string[]): string {
  const taken = new Set(siblingTitles.map((t) => t.toLowerCase()));
  if (!taken.has(NEW_PAGE_NAME.toLowerCase())) return NEW_PAGE_NAME;
  let n = 2;
  while (taken.has(`${NEW_PAGE_NAME} ${n}`.toLowerCase())) n++;
  return `${NEW_PAGE_NAME} ${n}`;
}

export function newFolderName(siblings: TreeNode[]): string {
  const folders = new Set(siblings.filter((s) => s.is_dir).map((s) => s.name));
  let name = NEW_FOLDER_NAME;
  for (let n = 2; folders.has(name); n++) name = `${NEW_FOLDER_NAME} ${n}`;
  return name;
}

export async function newChildPage(node: TreeNode, focusTitle: boolean): Promise<void> {
  let parent = node.path;
  let siblings = node.children ?? [];
  if (!node.is_dir) {
    const promoted = await commandApi.promoteToSection(node.path);
    await syncMovePage(promoted.old_content_path, promoted.new_content_path);
    useTabsStore.getState().remapPath(node.path, promoted.new_content_path);
    parent = promoted.node_dir;
    siblings = [];
  }
  const name = newPageName(siblings.map(nodeTitle));
  const path = parent ? `${parent}/${name}.md` : `${name}.md`;
  await commandApi.writePage(path, "");
  const tree = useWikiTreeStore.getState();
  tree.setExpanded(parent, true);
  await tree.refreshTree();
  await useTabsStore.getState().openTab(path, name, "", false, !focusTitle);
  // Opening the tab ends with its cloud check, which can take a round trip; meanwhile the
  // user may have opened another page or typed into this one, or the check may have brought
  // the cloud's copy of a page of that name. The empty text and the title caret are for the
  // new page as it was opened, never for whatever is shown by now.
  const d = useCurrentDocStore.getState();
  if (d.currentPath !== path || d.isDirty) return;
  if (d.content === "") d.setContentClean("");
  if (focusTitle) d.requestTitleFocus();
}

export async function newFolder(parent: string, siblings: TreeNode[]): Promise<TreeNode> {
  const name = newFolderName(siblings);
  const path = `${parent}/${name}`;
  await commandApi.writePage(`${path}/.gitkeep`, "");
  await useWikiTreeStore.getState().refreshTree();
  return { name, path, is_dir: true, content_path: null, children: [] };
}

export type Validation = { ok: true } | { ok: false; reason: string };

export function validateTitle(title: string, siblingTitles: string[]): Validation {
  const t = title.trim();
  if (!t) return { ok: false, reason: "标题不能为空" };
  if (t.includes("/") || t.includes("\\")) return { ok: false, reason: "标题不能包含 / 或 \\" };
  if (t.startsWith(".")) return { ok: false, reason: "标题不能以 . 开头" };
  if (t.toLowerCase() === "index") return { ok: false, reason: '"index" 是保留名' };
  const lower = t.toLowerCase();
  if (siblingTitles.some((s) => s.toLowerCase() === lower)) return { ok: false, reason: "同级已存在同名文档" };
  return { ok: true };
}

export async function demoteIfOnlyIndex(node: TreeNode): Promise<boolean> {
  if (!node.is_dir || !node.content_path) return false;
  const others = (node.children ?? []).filter((c) => c.name !== "index.md" && !c.name.startsWith("."));
  if (others.length > 0) return false;
  const demoted = await commandApi.demoteToLeaf(node.path);
  await syncMovePage(demoted.old_content_path, demoted.new_content_path);
  useTabsStore.getState().remapPath(demoted.old_content_path, demoted.new_content_path);
  return true;
}

// Renames a node to a checked title; sections and folders are renamed as folders.
export async function renameNode(node: TreeNode, text: string, siblings: TreeNode[]): Promise<void> {
  const next = text.trim();
  if (next === nodeTitle(node)) return;
  const check = validateTitle(next, siblings.filter((s) => s.path !== node.path).map(nodeTitle));
  if (!check.ok) {
    console.warn(check.reason);
    return;
  }
  await renameEntry(node, `${parentOf(node.path)}/${next}${node.is_dir ? "" : ".md"}`, {
    flush: "Failed to rename:",
    rename: "Failed to rename:",
  });
}

// The page at `path` as the tree would show it, for renames started outside the tree.
export function pageNode(path: string): TreeNode {
  return { name: lastPart(path), path, is_dir: false, content_path: null, children: [] };
}

// What a rename logs when the open page's edits could not be written first, and when the
// move itself failed; each place a rename starts from has its own words.
export interface RenameLogs {
  flush: string;
  rename: string;
}

// The one rename of a page or folder, from the tree, the page list or the page header: the
// open page's pending edits are written first, with the check for changes made by another
// program, then the entry moves and its tabs, sync record and the tree follow. Answers
// whether it moved; a failure is logged.
export async function renameEntry(node: TreeNode, newPath: string, logs: RenameLogs): Promise<boolean> {
  if (!(await flushEditsUnder(node, logs.flush))) return false;
  try {
    await commandApi.renamePage(node.path, newPath);
  } catch (e) {
    console.error(logs.rename, e);
    return false;
  }
  await followMove(node, newPath);
  if (!node.is_dir) {
    const title = stripMd(lastPart(newPath));
    useTabsStore.setState((s) => ({ tabs: s.tabs.map((t) => (t.path === newPath ? { ...t, title } : t)) }));
  }
  await useWikiTreeStore.getState().refreshTree();
  return true;
}

// After a node moved on disk: its sync record and the open tabs take the new path. Open
// pages inside a moved folder follow it too, so that their next save does not bring the
// old folder back with a stale copy.
async function followMove(node: TreeNode, newPath: string): Promise<void> {
  if (!node.is_dir) await syncMovePage(node.path, newPath);
  const tabs = useTabsStore.getState();
  tabs.remapPath(node.path, newPath);
  if (node.is_dir) {
    for (const t of tabs.tabs) {
      if (isInside(t.path, node.path)) tabs.remapPath(t.path, newPath + t.path.slice(node.path.length));
    }
  }
}

function isInside(path: string, folder: string): boolean {
  return path.startsWith(folder + "/");
}

export type MoveCheck = "move" | "same-place" | "into-itself";

// Whether `node` may be dropped into `folder`: not where it already is, and a folder never
// into itself or one of its own descendants.
export function checkMove(node: TreeNode, folder: string): MoveCheck {
  if (parentOf(node.path) === folder) return "same-place";
  if (node.is_dir && (folder === node.path || isInside(folder, node.path))) return "into-itself";
  return "move";
}

// Writes the open page's pending edits before the page (or its folder) moves, so that
// the autosave does not write them to the old path afterwards. False when that failed:
// the failure is logged with the caller's words and the edits stay unsaved.
async function flushEditsUnder(node: TreeNode, failure: string): Promise<boolean> {
  const d = useCurrentDocStore.getState();
  const path = d.currentPath;
  if (!d.isDirty || !path || (path !== node.path && !isInside(path, node.path))) return true;
  try {
    await saveOpenPage(path);
    return true;
  } catch (e) {
    console.error(failure, e);
    return false;
  }
}

// Moves a page or folder into `folder` (the wiki folder for the top level) under its own
// name. The back end refuses a name that is taken there; its message is logged.
export async function moveNode(node: TreeNode, folder: string): Promise<void> {
  const check = checkMove(node, folder);
  if (check === "into-itself") console.warn("不能移动到自身或其子目录中");
  if (check !== "move") return;
  if (!(await flushEditsUnder(node, "Failed to move:"))) return;
  const newPath = `${folder}/${lastPart(node.path)}`;
  try {
    await commandApi.renamePage(node.path, newPath);
  } catch (e) {
    console.error("Failed to move:", e);
    return;
  }
  await followMove(node, newPath);
  const tree = useWikiTreeStore.getState();
  tree.setExpanded(folder, true);
  await tree.refreshTree();
  await demoteLeftSection(parentOf(node.path), "move");
}

// A section that only its index page is left in becomes a page again.
export async function demoteLeftSection(folder: string, after: "delete" | "move"): Promise<void> {
  try {
    const parent = findNodeByPath(useWikiTreeStore.getState().pageTree, folder);
    if (parent && (await demoteIfOnlyIndex(parent))) await useWikiTreeStore.getState().refreshTree();
  } catch (e) {
    console.error(`demote-after-${after} failed (non-fatal):`, e);
  }
}
