import { commandApi } from "../commands/commandApi";
import { confirmOkCancel, revealItemInDir } from "../platform/nativeDialogs";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { syncDeletePage } from "../sync/services";
import { copyName, parentOf } from "./paths";

// Page actions that the tree and the page list share.

// Copies a page beside itself as "{title} 副本.md" (or the next free number).
export async function copyPage(path: string, title: string): Promise<void> {
  const page = await commandApi.readPage(path);
  const folder = parentOf(path);
  const listing = await commandApi.listPages(folder);
  const files = new Set(listing.filter((n) => !n.is_dir).map((n) => n.name));
  await commandApi.writePage(`${folder}/${copyName(title, files)}`, page.content);
}

// Asks first; answers false when the user declined.
export async function deletePageConfirmed(path: string, name: string): Promise<boolean> {
  if (!(await confirmOkCancel(`确定要删除「${name}」吗？`))) return false;
  await commandApi.deletePage(path);
  await syncDeletePage(path);
  await useWikiTreeStore.getState().refreshTree();
  return true;
}

export function revealPage(path: string): void {
  revealItemInDir(path).catch((e) => console.error("revealItemInDir failed:", e));
}
