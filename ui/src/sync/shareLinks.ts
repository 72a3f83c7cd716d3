import type { SupabaseClient } from "@supabase/supabase-js";
import { cloudBackend } from "./cloudBackend";
import { hex } from "./contentHash";

// Read-only links to a synced page on the product's web site: a row of `share_links`
// holding a random token; the site serves the page under "/s/" and the token.

export const SHARE_ORIGIN = "https://ferrowood.app";

export type ShareExpiry = "forever" | "1d" | "7d" | "30d";

export const EXPIRY_CHOICES: { id: ShareExpiry; label: string; days: number | null }[] = [
  { id: "forever", label: "永久有效", days: null },
  { id: "1d", label: "1 天", days: 1 },
  { id: "7d", label: "7 天", days: 7 },
  { id: "30d", label: "30 天", days: 30 },
];

export interface ShareLink {
  id: string;
  token: string;
  rootDocId: string;
  rootPath?: string;
  includeChildren: boolean;
  allowCopy: boolean;
  expiresAt?: string;
  revokedAt?: string;
  createdAt: string;
}

const COLUMNS = "id,token,root_doc_id,include_children,allow_copy,expires_at,revoked_at,created_at,documents(path)";

export function newShareToken(): string {
  return hex(crypto.getRandomValues(new Uint8Array(24)));
}

export function expiresAtFor(expiry: ShareExpiry, now: Date = new Date()): string | null {
  const days = EXPIRY_CHOICES.find((c) => c.id === expiry)?.days ?? null;
  return days === null ? null : new Date(now.getTime() + days * 86_400_000).toISOString();
}

export const shareUrl = (token: string) => `${SHARE_ORIGIN}/s/${token}`;

export function shareTitle(rootPath: string | undefined): string {
  if (!rootPath) return "";
  const segs = rootPath.split("/");
  const last = segs[segs.length - 1];
  if (last === "index.md" && segs.length >= 2) return segs[segs.length - 2];
  return last.endsWith(".md") ? last.slice(0, -3) : last;
}

type Row = Record<string, unknown>;

function toLink(r: Row): ShareLink {
  const joined = r.documents as { path?: string } | { path?: string }[] | null;
  const path = Array.isArray(joined) ? joined[0]?.path : joined?.path;
  return {
    id: String(r.id),
    token: String(r.token),
    rootDocId: String(r.root_doc_id),
    rootPath: path ?? undefined,
    includeChildren: Boolean(r.include_children),
    allowCopy: Boolean(r.allow_copy),
    expiresAt: (r.expires_at as string | null) ?? undefined,
    revokedAt: (r.revoked_at as string | null) ?? undefined,
    createdAt: String(r.created_at),
  };
}

const messageOf = (e: unknown) => (typeof e === "object" && e && "message" in e ? String((e as { message: unknown }).message) : String(e));

export interface ShareOptions {
  includeChildren: boolean;
  allowCopy: boolean;
  expiry: ShareExpiry;
}

export async function createShareLink(relPath: string, opts: ShareOptions, client?: SupabaseClient, now?: Date): Promise<ShareLink> {
  const c = client ?? (await cloudBackend.client());
  const found = await c.from("documents").select("id").eq("path", relPath).is("deleted_at", null).limit(1);
  if (found.error) throw new Error(`查询文档失败: ${messageOf(found.error)}`);
  const doc = (found.data as Row[] | null)?.[0];
  if (!doc) throw new Error("该文档尚未同步到云端,请先完成同步后再分享");
  const userId = (await c.auth.getSession()).data.session?.user?.id;
  if (!userId) throw new Error("请先登录后再分享");
  const { data, error } = await c
    .from("share_links")
    .insert({
      user_id: userId,
      token: newShareToken(),
      root_doc_id: doc.id,
      include_children: opts.includeChildren,
      allow_copy: opts.allowCopy,
      expires_at: expiresAtFor(opts.expiry, now),
    })
    .select(COLUMNS)
    .maybeSingle();
  if (error || !data) throw new Error(`创建分享失败: ${error ? messageOf(error) : "no data"}`);
  return toLink(data as Row);
}

export async function listShareLinks(client?: SupabaseClient): Promise<ShareLink[]> {
  const c = client ?? (await cloudBackend.client());
  const { data, error } = await c.from("share_links").select(COLUMNS).is("revoked_at", null).order("created_at", { ascending: false });
  if (error) throw new Error(`加载分享列表失败: ${messageOf(error)}`);
  return ((data ?? []) as Row[]).map(toLink);
}

export async function revokeShareLink(id: string, client?: SupabaseClient): Promise<void> {
  const c = client ?? (await cloudBackend.client());
  const { error } = await c.from("share_links").update({ revoked_at: new Date().toISOString() }).eq("id", id);
  if (error) throw new Error(`撤销分享失败: ${messageOf(error)}`);
}
