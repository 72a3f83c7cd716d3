import { useState } from "react";

// The confirmations of signing out and of deleting the account.

const CSS = `
.acd-backdrop{position:fixed;inset:0;background:rgba(0,0,0,.45);backdrop-filter:blur(2px);display:flex;align-items:center;justify-content:center;z-index:1200}
.acd-card{background:var(--bg-elevated,var(--bg-base));color:var(--text-primary);border-radius:10px;padding:20px;width:min(380px,calc(100vw - 32px));box-shadow:0 10px 40px rgba(0,0,0,.35);font-size:13px}
.acd-title{font-size:15px;font-weight:600;margin-bottom:8px}
.acd-title.danger{color:#e05252}
.acd-email{font-family:ui-monospace,monospace;margin-bottom:10px;color:var(--text-muted)}
.acd-card ul{margin:6px 0 10px 18px;padding:0}
.acd-card li{margin:3px 0}
.acd-field{display:flex;flex-direction:column;gap:4px;margin:10px 0}
.acd-field input{padding:6px 8px;border-radius:6px;border:1px solid var(--border);background:transparent;color:inherit}
.acd-error{color:#e05252;margin:6px 0}
.acd-buttons{display:flex;justify-content:flex-end;gap:8px;margin-top:12px}
.acd-buttons button{padding:6px 14px;border-radius:6px;border:1px solid var(--border);background:transparent;color:inherit;cursor:pointer}
.acd-buttons .danger{background:#e05252;border-color:#e05252;color:#fff}
.acd-buttons button:disabled{opacity:.45;cursor:default}
`;

function Card({ label, onBackdrop, children }: { label: string; onBackdrop: () => void; children: React.ReactNode }) {
  return (
    <div className="acd-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onBackdrop()}>
      <style>{CSS}</style>
      <div className="acd-card" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

export function SignOutDialog({ email, onCancel, onConfirm }: { email: string; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Card label="确认退出登录" onBackdrop={onCancel}>
      <div className="acd-title">确认退出登录</div>
      <div className="acd-email">{email}</div>
      <div>退出后：</div>
      <ul>
        <li>
          本地文档<b>不会删除</b>，仍可继续编辑
        </li>
        <li>
          编辑<b>不会再同步到云端</b>
        </li>
        <li>
          <b>不会再与其他设备同步</b>
        </li>
        <li>
          下次登录时会<b>重新与云端同步</b>
        </li>
      </ul>
      <div className="acd-buttons">
        <button onMouseDown={onCancel}>取消</button>
        <button className="danger" onMouseDown={onConfirm}>
          确定退出
        </button>
      </div>
    </Card>
  );
}

export const emailMatches = (typed: string, email: string) => typed.trim().toLowerCase() === email.trim().toLowerCase();

export function DeleteAccountDialog(props: { email: string; busy: boolean; error: string | null; onCancel: () => void; onConfirm: () => void }) {
  const { email, busy, error, onCancel, onConfirm } = props;
  const [typed, setTyped] = useState("");
  const enabled = !busy && emailMatches(typed, email);
  return (
    <Card label="确认注销账号" onBackdrop={() => !busy && onCancel()}>
      <div className="acd-title danger">注销账号</div>
      <div className="acd-email">{email}</div>
      <div>
        此操作<b>不可撤销</b>。注销后：
      </div>
      <ul>
        <li>
          云端文档、历史版本、图片将<b>永久删除</b>
        </li>
        <li>所有分享链接立即失效</li>
        <li>其他设备上的同步会停止</li>
        <li>
          邀请码<b>不会</b>退回，需要新邀请码才能重新注册
        </li>
      </ul>
      <div>
        这台设备上的本地文档<b>不会被删除</b>，仍可继续编辑。
      </div>
      <label className="acd-field">
        请输入你的邮箱以确认
        <input
          value={typed}
          placeholder={email}
          disabled={busy}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(e) => setTyped(e.target.value)}
        />
      </label>
      {error && <div className="acd-error">{error}</div>}
      <div className="acd-buttons">
        <button disabled={busy} onMouseDown={onCancel}>
          取消
        </button>
        <button className="danger" disabled={!enabled} onMouseDown={() => enabled && onConfirm()}>
          {busy ? "注销中…" : "永久注销"}
        </button>
      </div>
    </Card>
  );
}
