import { useEffect, useState } from "react";
import { listShareLinks, revokeShareLink, shareTitle, shareUrl, type ShareLink } from "./shareLinks";

// The live share links, newest first: three at a time until expanded.

const CSS = `
.sll{display:flex;flex-direction:column;gap:6px;font-size:12px}
.sll-error{color:#f87171}
.sll-muted{color:var(--text-muted)}
.sll-row{display:flex;align-items:center;gap:8px}
.sll-main{flex:1;min-width:0}
.sll-title{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.sll-sub{font-size:11px;color:var(--text-muted)}
.sll-row button{font-size:11px;padding:2px 8px;border-radius:6px;border:1px solid var(--border);background:transparent;color:inherit;cursor:pointer}
.sll-row button.danger{color:#f87171;border-color:#f87171}
.sll-row button:disabled{opacity:.5;cursor:default}
.sll-toggle{background:none;border:none;color:var(--text-muted);cursor:pointer;font-size:11px;padding:0;align-self:flex-start}
`;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function LinkRow({ link, busy, onRevoke }: { link: ShareLink; busy: boolean; onRevoke: () => void }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard.writeText(shareUrl(link.token)).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };
  const expiry = link.expiresAt ? `${link.expiresAt.slice(0, 10)} 到期` : "永久";
  return (
    <div className="sll-row">
      <div className="sll-main">
        <div className="sll-title" title={link.rootPath}>
          {link.rootPath ? shareTitle(link.rootPath) : "(文档已删除)"}
        </div>
        <div className="sll-sub">{expiry + (link.allowCopy ? " · 可复制" : "")}</div>
      </div>
      <button disabled={busy} onMouseDown={copy}>
        {copied ? "已复制" : "复制"}
      </button>
      <button className="danger" disabled={busy} onMouseDown={onRevoke}>
        撤销
      </button>
    </div>
  );
}

export function ShareLinkList({ refreshToken }: { refreshToken: number }) {
  const [links, setLinks] = useState<ShareLink[]>([]);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      setLinks(await listShareLinks());
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load();
  }, [refreshToken]);

  const revoke = async (id: string) => {
    setBusy(true);
    setError(null);
    try {
      await revokeShareLink(id);
      await load();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  const shown = expanded ? links : links.slice(0, 3);
  return (
    <div className="sll">
      <style>{CSS}</style>
      {error && <div className="sll-error">{error}</div>}
      {loading ? (
        <div className="sll-muted">加载中…</div>
      ) : links.length === 0 ? (
        <div className="sll-muted">还没有创建过分享</div>
      ) : (
        shown.map((l) => <LinkRow key={l.id} link={l} busy={busy} onRevoke={() => void revoke(l.id)} />)
      )}
      {!loading && links.length > 3 && (
        <button className="sll-toggle" onMouseDown={() => setExpanded(!expanded)}>
          {expanded ? "收起" : `展开全部 ${links.length} 条`}
        </button>
      )}
    </div>
  );
}
