import { invoke } from "./bridge";

// The link opener's wrappers; only http, https, mailto and tel reach the system handler.

export function openUrl(url: string, app?: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url, with: app });
}

export function revealItemInDir(paths: string | string[]): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(paths) ? paths : [paths] });
}
