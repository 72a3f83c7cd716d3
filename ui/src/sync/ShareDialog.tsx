import { useState } from "react";
import { createShareLink, EXPIRY_CHOICES, shareUrl, type ShareExpiry } from "./shareLinks";
import { ShareLinkList } from "./ShareLinkList";
import { useSyncStatus } from "./syncStatusStore";

// Publishes one synced page (and, optionally, its subtree) as a read-only link.

const CSS = `
.shd-overlay{position:fixed;inset:0;background:color-mix(in srgb,var(--bg-base) 70%,transparent);display:flex;align-items:center;justify-content:center;z-index:1100}
.shd-card{background:var(--bg-elevated,var(--bg-base));color:var(--text-primary);border:1px solid var(--border);border-radius:10px;padding:18px;width:min(420px,calc(100vw - 32px));max-height:80vh;overflow:auto;display:flex;flex-direction:column;gap:10px;font-size:13px}
.shd-title{font-size:15px;font-weight:600}
.shd-check{display:flex;gap:6px;align-items:flex-start;font-size:12px}
.shd-expiry{display:flex;align-items:center;gap:6px;font-size:12px;flex-wrap:wrap}
.shd-chip{border:1px solid var(--border);border-radius:999px;padding:2px 10px;background:transparent;color:inherit;cursor:pointer;font-size:12px}
.shd-chip.active{background:var(--accent);border-color:var(--accent);color:#fff}
.shd-error{color:#f87171;font-size:12px}
.shd-main{padding:6px 12px;border-radius:6px;border:none;background:var(--accent);color:#fff;cursor:pointer}
.shd-main:disabled{opacity:.6;cursor:default}
.shd-url{font-family:ui-monospace,monospace;font-size:12px;padding:6px 8px;border-radius:6px;background:color-mix(in srgb,var(--accent) 12%,transparent);word-break:break-all}
.shd-copied{color:#34a853;font-size:12px}
.shd-hint{font-size:12px;color:var(--text-muted)}
.shd-section{font-size:12px;font-weight:600;margin-top:4px}
.shd-close{align-self:flex-end;padding:4px 12px;border-radius:6px;border:1px solid var(--border);background:transparent;color:inherit;cursor:pointer}
`;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function ShareDialog({ relPath, title, onClose }: { relPath: string; title: string; onClose: () => void }) {
  const email = useSyncStatus((s) => s.userEmail);
  const [includeChildren, setIncludeChildren] = useState(true);
  const [allowCopy, setAllowCopy] = useState(false);
  const [expiry, setExpiry] = useState<ShareExpiry>("forever");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [refresh, setRefresh] = useState(0);

  const create = async () => {
    setBusy(true);
    setError(null);
    setCopied(false);
    try {
      const link = await createShareLink(relPath, { includeChildren, allowCopy, expiry });
      const made = shareUrl(link.token);
      setUrl(made);
      await navigator.clipboard.writeText(made).then(
        () => setCopied(true),
        () => {},
      );
      setRefresh((n) => n + 1);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="shd-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <style>{CSS}</style>
      <div className="shd-card" role="dialog">
        <div className="shd-title">{`分享「${title}」`}</div>
        {email ? (
          <>
            <label className="shd-check">
              <input type="checkbox" checked={includeChildren} onChange={(e) => setIncludeChildren(e.target.checked)} />
              包含子文档(访客可浏览该节点下的全部子树,之后新建的子文档自动包含)
            </label>
            <label className="shd-check">
              <input type="checkbox" checked={allowCopy} onChange={(e) => setAllowCopy(e.target.checked)} />
              允许复制内容
            </label>
            <div className="shd-expiry">
              有效期
              {EXPIRY_CHOICES.map((c) => (
                <button key={c.id} className={c.id === expiry ? "shd-chip active" : "shd-chip"} onMouseDown={() => setExpiry(c.id)}>
                  {c.label}
                </button>
              ))}
            </div>
            {error && <div className="shd-error">{error}</div>}
            <button className="shd-main" disabled={busy} onMouseDown={() => void create()}>
              {busy ? "处理中…" : "创建分享链接"}
            </button>
            {url && (
              <>
                <div className="shd-url">{url}</div>
                {copied ? <div className="shd-copied">已复制到剪贴板</div> : <div className="shd-hint">请手动复制上方链接</div>}
              </>
            )}
            <div className="shd-section">已创建的分享</div>
            <ShareLinkList refreshToken={refresh} />
          </>
        ) : (
          <div className="shd-hint">请先在设置中登录账号,分享需要云端身份。</div>
        )}
        <button className="shd-close" onMouseDown={onClose}>
          关闭
        </button>
      </div>
    </div>
  );
}
