import type { Settings, TreeNode } from "../commands/types";
import type { Bridge } from "./bridge";

// The start's first requests: the platform, the settings and, when the settings name a wiki
// folder, its page tree. The page's first script (boot.ts) sends them while the main script
// is still being fetched and parsed, so the answers travel while it parses instead of after
// it has run. Each answer is taken once, by the first caller that would have asked for it;
// later callers ask again.
export interface StartRequests {
  platform?: Promise<unknown>;
  settings?: Promise<Settings>;
  listing?: { dir: string; tree: Promise<TreeNode[]> };
}

declare global {
  interface Window {
    __FW_START__?: StartRequests;
  }
}

// Whoever takes an answer hears of its failure; until then a failure is not an unheard one.
function held<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {});
  return p;
}

// Sends the requests in the order the page's stores would: the listing only once the
// settings have named the folder.
export function sendStartRequests(bridge: Bridge): StartRequests {
  const out: StartRequests = {};
  out.platform = held(bridge.invoke("get_platform", {}));
  out.settings = held(bridge.invoke("get_settings", {}) as Promise<Settings>);
  out.settings.then(
    (s) => {
      const dir = s?.wiki_dir;
      if (dir) out.listing = { dir, tree: held(bridge.invoke("list_pages", { dir }) as Promise<TreeNode[]>) };
    },
    () => {},
  );
  return out;
}

// Each answer is handed out once: whoever takes it ends it.
function take<K extends keyof StartRequests>(key: K): StartRequests[K] {
  const r = globalThis.window?.__FW_START__;
  const answer = r?.[key];
  if (r) delete r[key];
  return answer;
}

export function takeStartPlatform(): Promise<unknown> | undefined {
  return take("platform");
}

export function takeStartSettings(): Promise<Settings> | undefined {
  return take("settings");
}

// The early listing when it was taken of `dir`; the first listing of any folder ends it.
export function takeStartListing(dir: string): Promise<TreeNode[]> | undefined {
  const l = take("listing");
  return l && l.dir === dir ? l.tree : undefined;
}
