import type { SupabaseClient, SupabaseClientOptions } from "@supabase/supabase-js";
import { loadCloudConfig, type CloudConfig } from "./cloudConfig";

// Everything the interface says to the cloud backend: one client for the page's life and
// the façade over it. No method retries; every failure is an error naming the operation.

export const ASSET_BUCKET = "ferrowood-assets";
const RANGE = 1000;
const PULL_BATCH = 200;
const EPOCH = new Date(0).toISOString();

export interface CloudDoc {
  id: string;
  path: string;
  content: string;
  contentHash: string;
  version: number;
  deletedAt: string | null;
  updatedAt: string | null;
}

export interface CloudDocEntry {
  id: string;
  path: string;
  contentHash: string;
  version: number;
}

export interface CloudAsset {
  id: string;
  path: string;
  storageKey: string;
  contentHash: string;
  size: number;
  deletedAt: string | null;
}

export interface TokenPair {
  access: string;
  refresh: string;
}

export interface CloudUser {
  userId: string;
  email: string;
}

export type PushAnswer =
  | { status: "ok"; version: number }
  | { status: "conflict"; serverVersion: number; serverContent: string };

export type DeleteAnswer = { status: "ok" } | { status: "conflict"; serverVersion: number } | { status: "not_found" };

export interface PushRequest {
  documentId: string;
  path: string;
  content: string;
  contentHash: string;
  expectedVersion: number;
  deviceId: string;
}

export interface CloudBackend {
  client(): Promise<SupabaseClient>;
  signIn(email: string, password: string): Promise<CloudUser>;
  signUp(email: string, password: string, inviteCode?: string): Promise<CloudUser>;
  signOut(): Promise<void>;
  restoreSession(access: string, refresh: string): Promise<CloudUser | undefined>;
  setOnTokensRotated(callback: ((pair: TokenPair) => Promise<void> | void) | null): void;
  checkInviteCode(code: string): Promise<boolean>;
  deleteAccount(): Promise<void>;
  getSessionTokens(): TokenPair | null | undefined;
  currentUserId(): Promise<string | undefined>;
  pushDocument(req: PushRequest): Promise<PushAnswer>;
  deleteDocument(req: { documentId: string; expectedVersion: number }): Promise<DeleteAnswer>;
  countDocuments(since?: string): Promise<number>;
  listCloudDocs(): Promise<CloudDocEntry[]>;
  getDocByPath(path: string): Promise<CloudDoc | undefined>;
  pullDocuments(since?: string): AsyncGenerator<CloudDoc>;
  uploadAsset(req: { id: string; path: string; bytes: Uint8Array; contentHash: string }): Promise<CloudAsset>;
  downloadAsset(storageKey: string): Promise<Uint8Array>;
  listCloudAssets(): Promise<CloudAsset[]>;
}

interface ErrorLike {
  message?: string;
}

const messageOf = (e: unknown): string =>
  e instanceof Error ? e.message : typeof e === "object" && e && "message" in e ? String((e as ErrorLike).message) : String(e);

function fail(op: string, e: unknown): never {
  throw new Error(`${op}: ${messageOf(e)}`);
}

type Row = Record<string, unknown>;

const toDoc = (r: Row): CloudDoc => ({
  id: String(r.id),
  path: String(r.path),
  content: (r.content as string | null) ?? "",
  contentHash: (r.content_hash as string | null) ?? "",
  version: Number(r.version ?? 0),
  deletedAt: (r.deleted_at as string | null) ?? null,
  updatedAt: (r.updated_at as string | null) ?? null,
});

const toAsset = (r: Row): CloudAsset => ({
  id: String(r.id),
  path: String(r.path),
  storageKey: String(r.storage_key),
  contentHash: String(r.content_hash ?? ""),
  size: Number(r.size ?? 0),
  deletedAt: (r.deleted_at as string | null) ?? null,
});

export function assetExtension(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "bin" : name.slice(dot + 1);
}

// Reads every row of a listing in ranges of 1,000 until a short or empty range.
async function listInRanges(op: string, fetchRange: (from: number, to: number) => PromiseLike<{ data: Row[] | null; error: unknown }>) {
  const rows: Row[] = [];
  for (let from = 0; ; from += RANGE) {
    const { data, error } = await fetchRange(from, from + RANGE - 1);
    if (error) fail(op, error);
    rows.push(...(data ?? []));
    if (!data || data.length < RANGE) return rows;
  }
}

export function createCloudBackend(makeClient: () => Promise<SupabaseClient>): CloudBackend {
  let clientPromise: Promise<SupabaseClient> | null = null;
  let pair: TokenPair | null | undefined = undefined;
  let onRotated: ((pair: TokenPair) => Promise<void> | void) | null = null;

  const keepPair = (session: { access_token?: string; refresh_token?: string } | null | undefined) => {
    if (session?.access_token && session.refresh_token) pair = { access: session.access_token, refresh: session.refresh_token };
  };

  async function listen(client: SupabaseClient) {
    client.auth.onAuthStateChange((event, session) => {
      if (event !== "TOKEN_REFRESHED" && event !== "USER_UPDATED") return;
      if (!session?.access_token || !session.refresh_token) return;
      const rotated = { access: session.access_token, refresh: session.refresh_token };
      pair = rotated;
      // The library waits for its listeners; the callback must not hold it up.
      setTimeout(() => {
        Promise.resolve()
          .then(() => onRotated?.(rotated))
          .catch((e) => console.error("[auth] onTokensRotated callback failed", e));
      }, 0);
    });
    return client;
  }

  function client(): Promise<SupabaseClient> {
    pair ??= null;
    clientPromise ??= makeClient()
      .then(listen)
      .catch((e) => {
        clientPromise = null;
        throw e;
      });
    return clientPromise;
  }

  async function rpc<T>(name: string, args: Row): Promise<T> {
    const { data, error } = await (await client()).rpc(name, args);
    if (error) fail(name, error);
    return data as T;
  }

  async function userFrom(op: string, answer: Promise<{ data: { user: unknown; session: unknown }; error: unknown }>, email: string) {
    const { data, error } = await answer;
    if (error) throw new Error(messageOf(error));
    const user = data.user as { id: string; email?: string } | null;
    if (!user) throw new Error(`${op}: no user`);
    keepPair(data.session as { access_token?: string; refresh_token?: string } | null);
    return { userId: user.id, email: user.email || email };
  }

  const backend: CloudBackend = {
    client,

    async signIn(email, password) {
      const c = await client();
      return userFrom("signIn", c.auth.signInWithPassword({ email, password }), email);
    },

    async signUp(email, password, inviteCode) {
      const c = await client();
      const answer = c.auth.signUp({ email, password, options: { data: { invite_code: inviteCode ?? "" } } });
      return userFrom("signUp", answer, email);
    },

    // Ends this installation's session only: the user's other devices stay signed in.
    async signOut() {
      const { error } = await (await client()).auth.signOut({ scope: "local" });
      if (error) throw new Error(`signOut: ${messageOf(error)}`);
      pair = null;
    },

    async restoreSession(access, refresh) {
      const { data, error } = await (await client()).auth.setSession({ access_token: access, refresh_token: refresh });
      if (error || !data.user) return undefined;
      pair = data.session ? { access: data.session.access_token, refresh: data.session.refresh_token } : { access, refresh };
      return { userId: data.user.id, email: data.user.email ?? "" };
    },

    setOnTokensRotated(callback) {
      onRotated = callback;
    },

    async checkInviteCode(code) {
      const { data, error } = await (await client()).rpc("check_invite_code", { p_code: code });
      if (error) throw new Error(`校验邀请码失败: ${messageOf(error)}`);
      return data === true;
    },

    async deleteAccount() {
      const c = await client();
      if (!pair?.access) throw new Error("注销账号失败：登录状态已失效，请重新登录后再试");
      const { data, error } = await c.functions.invoke("delete-account", {
        method: "POST",
        headers: { Authorization: `Bearer ${pair.access}` },
      });
      if (error) throw new Error(`注销账号失败: ${messageOf(error)}`);
      if ((data as { ok?: unknown } | null)?.ok !== true) throw new Error("注销账号失败：服务端未确认删除");
      pair = null;
    },

    getSessionTokens: () => pair,

    async currentUserId() {
      const { data } = await (await client()).auth.getSession();
      return data.session?.user?.id;
    },

    async pushDocument(req) {
      const answer = await rpc<Row>("push_document", {
        p_id: req.documentId,
        p_path: req.path,
        p_content: req.content,
        p_content_hash: req.contentHash,
        p_expected_version: req.expectedVersion,
        p_device_id: req.deviceId,
      });
      if (answer?.status === "ok") return { status: "ok", version: Number(answer.version) };
      if (answer?.status === "conflict") {
        return { status: "conflict", serverVersion: Number(answer.server_version), serverContent: String(answer.server_content ?? "") };
      }
      throw new Error(`push_document: unexpected response ${JSON.stringify(answer)}`);
    },

    async deleteDocument(req) {
      const answer = await rpc<Row>("delete_document", { p_id: req.documentId, p_expected_version: req.expectedVersion });
      if (answer?.status === "ok" || answer?.status === "not_found") return { status: answer.status };
      if (answer?.status === "conflict") return { status: "conflict", serverVersion: Number(answer.server_version) };
      throw new Error(`delete_document: unexpected response ${JSON.stringify(answer)}`);
    },

    async countDocuments(since) {
      const { count, error } = await (await client())
        .from("documents")
        .select("*", { count: "exact", head: true })
        .gt("updated_at", since ?? EPOCH);
      if (error) fail("countDocuments", error);
      return count ?? 0;
    },

    async listCloudDocs() {
      const c = await client();
      const rows = await listInRanges("listCloudDocs", (from, to) =>
        c.from("documents").select("id,path,content_hash,version").is("deleted_at", null).order("path", { ascending: true }).range(from, to),
      );
      return rows.map((r) => ({ id: String(r.id), path: String(r.path), contentHash: String(r.content_hash ?? ""), version: Number(r.version ?? 0) }));
    },

    async getDocByPath(path) {
      const { data, error } = await (await client())
        .from("documents")
        .select("id,path,content,content_hash,version,deleted_at,updated_at")
        .eq("path", path)
        .maybeSingle();
      if (error) fail("getDocByPath", error);
      return data ? toDoc(data as Row) : undefined;
    },

    async *pullDocuments(since) {
      const c = await client();
      let cursor = since ?? EPOCH;
      for (;;) {
        const { data, error } = await c
          .from("documents")
          .select("id,path,content,content_hash,version,deleted_at,updated_at")
          .gt("updated_at", cursor)
          .order("updated_at", { ascending: true })
          .limit(PULL_BATCH);
        if (error) fail("pullDocuments", error);
        const rows = (data ?? []) as Row[];
        for (const r of rows) yield toDoc(r);
        if (rows.length < PULL_BATCH) return;
        cursor = String(rows[rows.length - 1].updated_at);
      }
    },

    async uploadAsset({ id, path, bytes, contentHash }) {
      const c = await client();
      const userId = await backend.currentUserId();
      if (!userId) throw new Error("uploadAsset: not authenticated");
      const existing = await c.from("assets").select("id").eq("user_id", userId).eq("path", path).is("deleted_at", null).limit(1);
      const assetId = (existing.data?.[0] as Row | undefined)?.id ? String((existing.data![0] as Row).id) : id;
      const key = `${userId}/${assetId}.${assetExtension(path)}`;
      const bucket = c.storage.from(ASSET_BUCKET);
      const up = await bucket.upload(key, bytes, { upsert: true, contentType: "application/octet-stream" });
      if (up.error) fail("upload", up.error);
      const { data, error } = await c
        .from("assets")
        .upsert({ id: assetId, user_id: userId, path, storage_key: key, content_hash: contentHash, size: bytes.byteLength }, { onConflict: "id" })
        .select("id,path,storage_key,content_hash,size,deleted_at")
        .maybeSingle();
      if (error || !data) {
        const removed = await bucket.remove([key]).catch((e: unknown) => ({ error: e }));
        if (removed.error) console.error(`uploadAsset: 回收孤儿 blob 失败 ${key}: ${messageOf(removed.error)}`);
        fail("assets row", error ?? { message: "no data" });
      }
      return toAsset(data as Row);
    },

    async downloadAsset(storageKey) {
      const { data, error } = await (await client()).storage.from(ASSET_BUCKET).download(storageKey);
      if (error || !data) fail("download", error ?? { message: "no data" });
      return new Uint8Array(await data.arrayBuffer());
    },

    async listCloudAssets() {
      const c = await client();
      const rows = await listInRanges("listCloudAssets", (from, to) =>
        c.from("assets").select("id,path,storage_key,content_hash,size,deleted_at").is("deleted_at", null).order("path", { ascending: true }).range(from, to),
      );
      return rows.map(toAsset);
    },
  };
  return backend;
}

// The page's client: no session kept by the library (the secret store keeps it), tokens
// refreshed automatically. A build without a backend fails earlier, in the configuration
// command, with a message saying so. The client library is a chunk of its own, loaded with the
// first client: a wiki that never signs in does not parse it at start.
export async function clientFromConfig(
  config: CloudConfig,
  extra: SupabaseClientOptions<"public"> = {},
): Promise<SupabaseClient> {
  const { createClient } = await import("@supabase/supabase-js");
  return createClient(config.supabaseUrl, config.supabaseAnonKey, {
    ...extra,
    auth: { persistSession: false, autoRefreshToken: true, ...extra.auth },
  });
}

export const cloudBackend: CloudBackend = createCloudBackend(async () => clientFromConfig(await loadCloudConfig()));
