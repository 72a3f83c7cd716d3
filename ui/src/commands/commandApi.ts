import { invoke } from "../platform/bridge";
import type {
  DemoteResult,
  HistoryMessage,
  ImportResult,
  PageContent,
  PageMeta,
  PromoteResult,
  ProviderConfig,
  ProviderTestResult,
  SearchResult,
  Settings,
  TreeNode,
  WikiStats,
} from "./types";

// One wrapper per back-end command. Answers and errors pass through unchanged; an
// argument left undefined is not sent at all, so optional ones stay absent.
function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const defined: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) defined[k] = v;
  return invoke<T>(cmd, defined);
}

export const commandApi = {
  readPage: (path: string) => call<PageContent>("read_page", { path }),
  writePage: (path: string, content: string, mtime?: number) =>
    call<null>("write_page", { path, content, mtime }),
  renamePage: (oldPath: string, newPath: string) => call<null>("rename_page", { oldPath, newPath }),
  deletePage: (path: string) => call<null>("delete_page", { path }),
  deleteFolder: (path: string) => call<null>("delete_folder", { path }),
  listPages: (dir: string) => call<TreeNode[]>("list_pages", { dir }),
  searchPages: (dir: string, query: string) => call<SearchResult[]>("search_pages", { dir, query }),
  watchWikiDir: (dir: string) => call<null>("watch_wiki_dir", { dir }),
  getSettings: () => call<Settings>("get_settings"),
  updateSettings: (settings: Settings) => call<null>("update_settings", { settings }),
  llmQuery: (
    question: string,
    streamId: string,
    history: HistoryMessage[],
    wikiDir: string,
    targetDocument?: string,
  ) => call<null>("llm_query", { question, streamId, history, wikiDir, targetDocument }),
  llmLint: (wikiDir: string) => call<string>("llm_lint", { wikiDir }),
  llmTestProvider: (provider: ProviderConfig) => call<ProviderTestResult>("llm_test_provider", { provider }),
  importEnex: (path: string, wikiDir: string, subDir: string) =>
    call<ImportResult>("import_enex", { path, wikiDir, subDir }),
  listAllPages: (dir: string) => call<PageMeta[]>("list_all_pages", { dir }),
  getPageMeta: (path: string, wikiDir: string) => call<PageMeta>("get_page_meta", { path, wikiDir }),
  wikiStats: (dir: string) => call<WikiStats>("wiki_stats", { dir }),
  saveResource: (wikiDir: string, pagePath: string, fileName: string, dataBase64: string) =>
    call<string>("save_resource", { wikiDir, pagePath, fileName, dataBase64 }),
  ensureDir: (path: string) => call<null>("ensure_dir", { path }),
  pathExists: (path: string) => call<boolean>("path_exists", { path }),
  readBinaryBase64: (path: string) => call<string>("read_binary_base64", { path }),
  writeBinaryBase64: (path: string, dataBase64: string) => call<null>("write_binary_base64", { path, dataBase64 }),
  listFilesRecursive: (dir: string) => call<string[]>("list_files_recursive", { dir }),
  promoteToSection: (path: string) => call<PromoteResult>("promote_to_section", { path }),
  demoteToLeaf: (nodeDir: string) => call<DemoteResult>("demote_to_leaf", { nodeDir }),
  snapshotPaths: (wikiDir: string, relPaths: string[], label: string) =>
    call<string>("snapshot_paths", { wikiDir, relPaths, label }),
  moveFile: (oldPath: string, newPath: string) => call<null>("move_file", { oldPath, newPath }),
};

export type CommandApi = typeof commandApi;
