// What the editor needs from the rest of the interface: the open wiki and
// page, the command that stores attachments, the sync's upload and the tab's
// error mark. One place, so tests can stand in for them.

import { convertFileSrc } from "../../platform/bridge";
import { commandApi } from "../../commands/commandApi";
import { useCurrentDocStore } from "../../stores/currentDocStore";
import { useTabsStore } from "../../stores/tabsStore";
import { useWikiTreeStore } from "../../stores/wikiTreeStore";
import { syncUploadAsset } from "../../sync/services";
import { defaultAssetUrl } from "../dialect/passes";

export const editorServices = {
  stores: () => ({ wikiDir: useWikiTreeStore.getState().wikiDir, currentPath: useCurrentDocStore.getState().currentPath }),
  saveResource: (wikiDir: string, pagePath: string, fileName: string, dataBase64: string) =>
    commandApi.saveResource(wikiDir, pagePath, fileName, dataBase64),
  syncUploadAsset: (path: string) => syncUploadAsset(path),
  markCurrentError: (flag: boolean) => useTabsStore.getState().markCurrentError(flag),
};

/** The framework's address of a file; the plain form when no bridge is there (tests). */
export function assetUrl(path: string): string {
  return globalThis.window?.__FW__ ? convertFileSrc(path) : defaultAssetUrl(path);
}
