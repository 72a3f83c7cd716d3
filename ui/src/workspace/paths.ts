import type { TreeNode } from "../commands/types";

// Path helpers shared by the workspace views. Page paths are absolute, "/"-separated.

export function trimSlash(dir: string): string {
  return dir.endsWith("/") ? dir.slice(0, -1) : dir;
}

// The path relative to the wiki folder, or the whole path when it lies elsewhere.
export function relativeToWiki(path: string, wikiDir: string | null): string {
  if (!wikiDir) return path;
  const prefix = trimSlash(wikiDir) + "/";
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

export function parentOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

export function lastPart(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function stripMd(name: string): string {
  return name.endsWith(".md") ? name.slice(0, -3) : name;
}

// A path split before a ".md" ending of any case: the stem, and whether there was one.
export function splitMd(path: string): { stem: string; isMd: boolean } {
  const isMd = path.toLowerCase().endsWith(".md");
  return { stem: isMd ? path.slice(0, -3) : path, isMd };
}

// A title that may become a file name.
export function isValidPageTitle(title: string): boolean {
  const t = title.trim();
  return t !== "" && !t.includes("/") && !t.includes("\\") && !t.startsWith(".");
}

// The children of a folder given relative to the wiki folder, found by walking its
// parts through folder nodes; a folder missing from the tree counts as empty.
export function folderChildren(tree: TreeNode[], folder: string): TreeNode[] {
  let nodes = tree;
  for (const part of folder.split("/").filter(Boolean)) {
    const next = nodes.find((n) => n.is_dir && n.name === part);
    if (!next) return [];
    nodes = next.children ?? [];
  }
  return nodes;
}

export function folderHasPage(tree: TreeNode[], folder: string, title: string): boolean {
  const file = title + ".md";
  return folderChildren(tree, folder).some((n) => !n.is_dir && n.name === file);
}

// Finds a node by its path, depth first.
export function findNodeByPath(tree: TreeNode[], path: string): TreeNode | null {
  for (const n of tree) {
    if (n.path === path) return n;
    const inner = findNodeByPath(n.children ?? [], path);
    if (inner) return inner;
  }
  return null;
}

// Local time as YYYY-MM-DD HH:MM; empty for 0 or none.
export function formatDateTime(seconds: number | null | undefined): string {
  if (!seconds) return "";
  const d = new Date(seconds * 1000);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

// The first free name of "{base} 副本.md", "{base} 副本 2.md", ... among the files given.
export function copyName(base: string, existing: Set<string>): string {
  let name = `${base} 副本.md`;
  for (let n = 2; existing.has(name); n++) name = `${base} 副本 ${n}.md`;
  return name;
}
