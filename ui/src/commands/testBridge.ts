import type { Bridge } from "../platform/bridge";
import type { Settings } from "./types";

// A stand-in for the native bridge in unit tests: commands answer from a table of
// handlers, and every call is recorded in order.
export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, any>) => unknown;

export function installBridge(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  const bridge: Bridge = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `no handler for ${cmd}`;
      return await h(args);
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
  };
  (globalThis as { window?: unknown }).window ??= globalThis;
  (window as Window).__FW__ = bridge;
  return {
    calls,
    handlers,
    named: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h({ event, payload })),
  };
}

// A wiki folder held in memory: read_page, write_page, rename_page and delete_page act on it.
export function memoryPages(files: Record<string, string>): Record<string, Handler> {
  return {
    read_page: ({ path }) => {
      if (!(path in files)) throw `No such file or directory (os error 2)`;
      return { path, content: files[path] };
    },
    write_page: ({ path, content }) => {
      files[path] = content;
      return null;
    },
    rename_page: ({ oldPath, newPath }) => {
      files[newPath] = files[oldPath];
      delete files[oldPath];
      return null;
    },
    delete_page: ({ path }) => {
      delete files[path];
      return null;
    },
  };
}

// Lets pending promise callbacks run.
export const settle = () => new Promise((r) => setTimeout(r, 0));

// A wiki at /w with every provider the settings screens list, none of them with a key.
export const SAMPLE_SETTINGS: Settings = {
  active_provider: "openai",
  wiki_dir: "/w",
  theme: "dark",
  panel_width: 240,
  providers: {
    emberline: { protocol: "openai", base_url: "https://api.emberline.example/v1", api_key: "", model: "e1" },
    openai: { protocol: "openai", base_url: null, api_key: "", model: "gpt" },
    anthropic: { protocol: "anthropic", base_url: null, api_key: "", model: "" },
    ollama: { protocol: "openai", base_url: "http://localhost:11434/v1", api_key: "ollama", model: "q" },
  },
  onboarded: true,
};
