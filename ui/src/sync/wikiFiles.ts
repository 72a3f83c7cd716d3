import { invoke } from "../platform/bridge";
import { commandApi } from "../commands/commandApi";

// The file operations the sync code uses, all on absolute paths as the back end's commands
// take them. The program runs them through the back end; tests give a real folder.
export interface WikiFiles {
  join(...parts: string[]): Promise<string>;
  pathExists(path: string): Promise<boolean>;
  ensureDir(path: string): Promise<void>;
  readPage(path: string): Promise<string>;
  writePage(path: string, content: string, mtime?: number): Promise<void>;
  deletePage(path: string): Promise<void>;
  listPagePaths(wikiDir: string): Promise<string[]>;
  listFilesRecursive(wikiDir: string): Promise<string[]>;
  readBinaryBase64(path: string): Promise<string>;
  writeBinaryBase64(path: string, dataBase64: string): Promise<void>;
}

export const commandFiles: WikiFiles = {
  join: (...paths) => invoke<string>("plugin:path|join", { paths }),
  pathExists: (path) => commandApi.pathExists(path),
  ensureDir: async (path) => void (await commandApi.ensureDir(path)),
  readPage: async (path) => (await commandApi.readPage(path)).content,
  writePage: async (path, content, mtime) => void (await commandApi.writePage(path, content, mtime)),
  deletePage: async (path) => void (await commandApi.deletePage(path)),
  listPagePaths: async (dir) => (await commandApi.listAllPages(dir)).map((p) => p.relative_path),
  listFilesRecursive: (dir) => commandApi.listFilesRecursive(dir),
  readBinaryBase64: (path) => commandApi.readBinaryBase64(path),
  writeBinaryBase64: async (path, data) => void (await commandApi.writeBinaryBase64(path, data)),
};


// A path from a cloud row names a place inside the wiki folder only when it is a chain of
// plain names: not absolute, no empty, "." or ".." segment, no backslash or NUL, and no
// hidden segment (the program's own folders start with ".").
export function isSafeCloudPath(path: string): boolean {
  if (!path || path.includes("\\") || path.includes("\0") || /^[A-Za-z]:/.test(path)) return false;
  return path.split("/").every((seg) => seg !== "" && !seg.startsWith("."));
}
