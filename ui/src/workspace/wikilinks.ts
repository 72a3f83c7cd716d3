import type { TreeNode } from "../commands/types";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { lastPart, stripMd, trimSlash } from "./paths";

// Finds wikilink targets in the page tree, without asking the back end.

function* treeOrder(nodes: TreeNode[]): Generator<TreeNode> {
  for (const n of nodes) {
    yield n;
    yield* treeOrder(n.children ?? []);
  }
}

function firstFile(tree: TreeNode[], match: (n: TreeNode) => boolean): TreeNode | null {
  for (const n of treeOrder(tree)) if (!n.is_dir && match(n)) return n;
  return null;
}

export function resolveWikilink(target: string, wikiDir: string, tree: TreeNode[]): string | null {
  let r = target;
  if (r.startsWith("./")) r = r.slice(2);
  else if (r.startsWith("/")) r = r.slice(1);
  const exact = `${trimSlash(wikiDir)}/${r}`;
  for (const n of treeOrder(tree)) if (n.path === exact) return n.path;
  if (r.includes("/")) {
    const bySuffix = firstFile(tree, (n) => n.path.endsWith("/" + r));
    if (bySuffix) return bySuffix.path;
  }
  const name = lastPart(r);
  return firstFile(tree, (n) => n.name === name)?.path ?? null;
}

export function findPageByTitle(tree: TreeNode[], title: string): TreeNode | null {
  return firstFile(tree, (n) => n.name === title + ".md");
}

// The editor's navigate callback: a link written with ".md" is resolved by path and
// opens in a new tab; a bare title opens the first page of that name in this tab.
export async function navigateWikilink(target: string): Promise<void> {
  const { wikiDir, pageTree } = useWikiTreeStore.getState();
  const tabs = useTabsStore.getState();
  if (target.endsWith(".md") && wikiDir) {
    const path = resolveWikilink(target, wikiDir, pageTree);
    if (path) await tabs.openDocByPath(path, stripMd(lastPart(path)), true, true);
    return;
  }
  const node = findPageByTitle(pageTree, target);
  if (node) await tabs.openDocByPath(node.path, stripMd(node.name), false, false);
}
