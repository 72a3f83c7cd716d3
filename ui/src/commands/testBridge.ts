import type { Bridge } from "../platform/bridge";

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
