// Records that cross the boundary to the back end, in the back end's field names.

export type ProviderProtocol = "openai" | "anthropic";

export interface ProviderConfig {
  protocol: ProviderProtocol;
  base_url: string | null;
  api_key: string;
  model: string;
}

export interface Settings {
  active_provider: string;
  wiki_dir: string | null;
  theme: string;
  panel_width: number;
  providers: Record<string, ProviderConfig>;
  onboarded: boolean;
}

export interface TreeNode {
  name: string;
  path: string;
  is_dir: boolean;
  content_path: string | null;
  children: TreeNode[];
}

export interface PageMeta {
  name: string;
  path: string;
  relative_path: string;
  created_at: number;
  modified_at: number;
}

export interface PageContent {
  path: string;
  content: string;
}

export interface RecentPage {
  title: string;
  path: string;
  modified_at: number;
}

export interface WikiStats {
  doc_count: number;
  folder_count: number;
  total_chars: number;
  first_created_at: number;
  last_modified_at: number;
  recent: RecentPage[];
}

export interface SearchResult {
  path: string;
  name: string;
  relative_path: string;
  snippet: string;
  score: number;
}

export interface PromoteResult {
  old_content_path: string;
  new_content_path: string;
  node_dir: string;
}

export interface DemoteResult {
  old_content_path: string;
  new_content_path: string;
}

export interface ImportResult {
  imported: string[];
  skipped: string[];
}

export interface ProviderTestResult {
  latency_ms: number;
  reply: string;
}

export interface HistoryMessage {
  role: string;
  content: string;
}

export type FileChangeKind = "create" | "modify" | "remove" | "other";

export interface FileChangedPayload {
  path: string;
  kind: FileChangeKind;
}

export interface LlmTokenPayload {
  id: string;
  delta?: string;
  phase?: string;
  error?: string;
  done?: boolean;
}
