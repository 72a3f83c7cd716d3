// Two installations of the program's sync against the real stand-in backend: each has a
// real wiki folder on disk, a real SQLite sync database (SQLite compiled to wasm, behind the
// SQL plugin's calls), its own device id, credential store and cloud client.
import { spawn, type ChildProcess } from "node:child_process";
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";
import { createInterface } from "node:readline";
import { sqliteFiles } from "./sqlitePlugin";
import { createAuthSession } from "../authSession";
import { clientFromConfig, createCloudBackend } from "../cloudBackend";
import { createSecretStore, type CredentialPlugin } from "../secretStore";
import { SyncRuntime } from "../syncRuntime";
import { createSyncStatusStore } from "../syncStatusStore";
import type { WikiFiles } from "../wikiFiles";
import { signInAndSync, signOutAndStop, signUpAndSync } from "../accountFlows";
import { resumeLoginSync } from "../loginSync";

export interface Standin {
  url: string;
  anonKey: string;
  control(what: string, body?: unknown): Promise<any>;
  stop(): Promise<void>;
}

export async function startStandin(dir: string): Promise<Standin> {
  const program = process.env.FW_CLOUD_STANDIN;
  if (!program) throw new Error("FW_CLOUD_STANDIN names the stand-in program");
  const proc: ChildProcess = spawn(program, ["--db", path.join(dir, "cloud.db")], { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise<string>((resolve, reject) => {
    proc.once("exit", (code) => reject(new Error(`stand-in exited with ${code}`)));
    createInterface({ input: proc.stdout! }).once("line", resolve);
  });
  const { url, anon_key: anonKey } = JSON.parse(line);
  return {
    url,
    anonKey,
    async control(what, body) {
      const r = await fetch(`${url}/__standin/${what}`, body ? { method: "POST", body: JSON.stringify(body) } : {});
      return r.json();
    },
    stop: () => new Promise((resolve) => (proc.exitCode !== null ? resolve() : (proc.once("exit", () => resolve()), proc.kill("SIGTERM")))),
  };
}

// The program never opens the live channel; node 20 has no WebSocket to build it with.
class NoWebSocket {
  constructor() {
    throw new Error("the live channel is not used");
  }
}

// The back end's file commands over a real folder, as the program's commands behave.
export function folderFiles(alive: () => boolean = () => true): WikiFiles {
  const walk = (dir: string, base = ""): string[] =>
    fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      const rel = base ? `${base}/${e.name}` : e.name;
      if (e.isDirectory()) return walk(path.join(dir, e.name), rel);
      return e.isFile() ? [rel] : [];
    });
  const files: WikiFiles = {
    join: async (...parts) => path.join(...parts),
    pathExists: async (p) => fs.existsSync(p),
    ensureDir: async (p) => void fs.mkdirSync(p, { recursive: true }),
    readPage: async (p) => fs.readFileSync(p, "utf8"),
    async writePage(p, content, mtime) {
      fs.writeFileSync(p, content);
      if (mtime && mtime > 0) fs.utimesSync(p, mtime, mtime);
    },
    deletePage: async (p) => fs.unlinkSync(p),
    listPagePaths: async (dir) => walk(dir).filter((p) => p.endsWith(".md") && !path.basename(p).startsWith(".")),
    listFilesRecursive: async (dir) => walk(dir),
    readBinaryBase64: async (p) => fs.readFileSync(p).toString("base64"),
    writeBinaryBase64: async (p, data) => fs.writeFileSync(p, Buffer.from(data, "base64")),
  };
  // A killed program touches no file any more.
  return Object.fromEntries(
    Object.entries(files).map(([name, op]) => [
      name,
      (...args: unknown[]) => (alive() ? (op as (...a: unknown[]) => unknown)(...args) : Promise.reject(new Error("the program was killed"))),
    ]),
  ) as unknown as WikiFiles;
}

function memoryCredentials(): CredentialPlugin & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    get: async (k) => values.get(k) ?? null,
    put: async (k, v) => void values.set(k, v),
    remove: async (k) => void values.delete(k),
  };
}

function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return {
    get length() {
      return m.size;
    },
    clear: () => m.clear(),
    getItem: (k) => m.get(k) ?? null,
    key: (i) => [...m.keys()][i] ?? null,
    removeItem: (k) => void m.delete(k),
    setItem: (k, v) => void m.set(k, String(v)),
  };
}

// One installation of the program: a wiki folder and what the program keeps between runs
// (the sync database, the credential store, local storage). `restart` makes a new program
// over the same kept state.
export class Installation {
  readonly dir: string;
  readonly credentials = memoryCredentials();
  readonly storage = memoryStorage();
  sql: ReturnType<typeof sqliteFiles>;
  rt!: SyncRuntime;
  private alive = { now: true };

  constructor(
    readonly cloud: Standin,
    root: string,
    name: string,
    readonly timing = { debounceMs: 20, retryDelaysMs: [50, 50, 50, 50, 50], stepLimitMs: 5000 },
    // Off, the sync database lives in memory only (as SQLite compiled to wasm cannot write
    // a file in place, keeping it on disk rewrites the whole file after every change).
    private readonly persist = true,
  ) {
    this.sql = sqliteFiles(persist);
    this.dir = path.join(root, name);
    fs.mkdirSync(this.dir, { recursive: true });
    this.boot();
  }

  boot(): void {
    const backend = createCloudBackend(async () =>
      clientFromConfig(
        { supabaseUrl: this.cloud.url, supabaseAnonKey: this.cloud.anonKey },
        { auth: { autoRefreshToken: false }, realtime: { transport: NoWebSocket as never } },
      ),
    );
    const auth = createAuthSession(backend, createSecretStore(this.credentials, this.storage), this.storage);
    const alive = (this.alive = { now: true });
    this.rt = new SyncRuntime({ files: folderFiles(() => alive.now), sql: this.sql, backend, auth, status: createSyncStatusStore(), ...this.timing });
  }

  // A new program over the same folder and kept state, started as the shell starts it; the
  // old one is killed: its requests already sent still reach the cloud, but it writes
  // nothing more to its database.
  async restart(): Promise<void> {
    this.sql.kill();
    this.alive.now = false;
    this.rt.bumpSyncGeneration();
    this.rt.takeEngine()?.stop();
    this.sql = sqliteFiles(this.persist);
    this.boot();
    await this.rt.initSync({ wikiDir: this.dir });
    await resumeLoginSync(this.rt);
  }

  async open(): Promise<void> {
    await this.rt.initSync({ wikiDir: this.dir });
  }

  async signUp(email: string, code: string): Promise<void> {
    await this.cloud.control("invites", { code });
    await signUpAndSync(this.rt, email, "secret1", code);
    await this.rt.loginSyncTask;
  }

  async signIn(email: string): Promise<void> {
    await signInAndSync(this.rt, email, "secret1");
    await this.rt.loginSyncTask;
  }

  signOut(): Promise<void> {
    return signOutAndStop(this.rt);
  }

  abs(rel: string): string {
    return path.join(this.dir, rel);
  }

  write(rel: string, text: string | Uint8Array): void {
    fs.mkdirSync(path.dirname(this.abs(rel)), { recursive: true });
    fs.writeFileSync(this.abs(rel), text);
  }

  // An edit through the editor: written, then told to the engine.
  edit(rel: string, text: string): void {
    this.write(rel, text);
    this.rt.notifyPageChanged(this.abs(rel));
  }

  read(rel: string): string | undefined {
    return fs.existsSync(this.abs(rel)) ? fs.readFileSync(this.abs(rel), "utf8") : undefined;
  }

  // Every file below the folder outside the program's own hidden folders, with its text.
  files(): Record<string, string> {
    const out: Record<string, string> = {};
    const walk = (dir: string, base: string) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        if (e.name.startsWith(".")) continue;
        const rel = base ? `${base}/${e.name}` : e.name;
        if (e.isDirectory()) walk(path.join(dir, e.name), rel);
        else out[rel] = fs.readFileSync(path.join(dir, e.name), "utf8");
      }
    };
    walk(this.dir, "");
    return out;
  }

  async syncAll(): Promise<void> {
    await this.rt.engine!.syncNow();
  }

  // Waits until the engine has nothing queued, flushing or syncing.
  async settle(): Promise<void> {
    for (let i = 0; i < 500; i++) {
      const e = this.rt.engine;
      if (!e || (!e.debounceTimer && !e.flushing && !e.running && e.dirtyQueue.size === 0)) return;
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error("the engine did not settle");
  }
}

export function tempRoot(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), "sync-scenarios-"));
}

export const conflictCopies = (files: Record<string, string>) => Object.keys(files).filter((p) => p.includes(".conflict-"));
