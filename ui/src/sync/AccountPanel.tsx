import { useState, type ReactNode } from "react";
import { deleteAccountAndStop, signInAndSync, signOutAndStop, signUpAndSync, verifyInviteCode } from "./accountFlows";
import { DeleteAccountDialog, SignOutDialog } from "./AccountDialogs";
import { syncRuntime } from "./services";
import { SyncStatusLine } from "./SyncStatusLine";
import { useSyncStatus } from "./syncStatusStore";

// The cloud account: the sign-in and sign-up form while signed out; the account, the sync
// status, sign-out and (where allowed) account deletion while signed in.

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

const CSS = `
.sp-auth-form{display:flex;flex-direction:column;gap:10px;max-width:360px}
.sp-auth-form .sp-field{display:flex;flex-direction:column;gap:4px;font-size:12px;color:var(--text-muted)}
.sp-auth-form .sp-field input{padding:6px 8px;border-radius:6px;border:1px solid var(--border);background:transparent;color:var(--text-primary);font-size:13px}
.sp-auth-error{color:#e05252;font-size:12px}
.sp-auth-alt{display:flex;justify-content:space-between;font-size:12px}
.sp-auth-alt button{background:none;border:none;color:var(--accent);cursor:pointer;padding:0}
.sp-auth-alt button:disabled{color:var(--text-muted);cursor:default}
.sp-auth-logged-in-block{display:flex;flex-direction:column;gap:10px}
.sp-auth-row{display:flex;align-items:center;justify-content:space-between;gap:8px;font-size:13px}
.sp-auth-danger{display:flex;align-items:center;gap:10px;font-size:12px;color:var(--text-muted);margin-top:8px}
.sp-auth-danger button{color:#e05252;border:1px solid #e05252;background:transparent;border-radius:6px;padding:4px 10px;cursor:pointer}
`;

function AuthForm({ busy, run }: { busy: boolean; run: (work: () => Promise<void>) => Promise<void> }) {
  const [mode, setMode] = useState<"signin" | "signup">("signin");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);

  const switchTo = (m: "signin" | "signup") => {
    setMode(m);
    setError(null);
  };

  const submit = () => {
    const mail = email.trim();
    if (!mail) return setError("请输入邮箱");
    if (password.length < 6) return setError("密码至少 6 位");
    const invite = code.trim();
    if (mode === "signup" && !invite) return setError("注册需要邀请码");
    setError(null);
    void run(async () => {
      try {
        if (mode === "signin") {
          await signInAndSync(syncRuntime, mail, password);
        } else if (!(await verifyInviteCode(syncRuntime, invite))) {
          setError("邀请码无效或已被使用");
        } else {
          await signUpAndSync(syncRuntime, mail, password, invite);
        }
      } catch (e) {
        setError(messageOf(e));
      }
    });
  };

  return (
    <div className="sp-auth-form">
      <label className="sp-field">
        邮箱
        <input type="email" autoComplete="email" placeholder="you@example.com" value={email} disabled={busy} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <label className="sp-field">
        密码（≥ 6 位）
        <input
          type="password"
          placeholder="••••••"
          autoComplete={mode === "signin" ? "current-password" : "new-password"}
          value={password}
          disabled={busy}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      {mode === "signup" && (
        <label className="sp-field">
          邀请码
          <input type="text" placeholder="仅注册时填写" autoComplete="off" value={code} disabled={busy} onChange={(e) => setCode(e.target.value)} />
        </label>
      )}
      {error && <div className="sp-auth-error">{error}</div>}
      <button className="sp-save-btn" disabled={busy} onMouseDown={submit}>
        {mode === "signin" ? "登录" : "注册"}
      </button>
      <div className="sp-auth-alt">
        {mode === "signin" ? (
          <>
            <button disabled>忘记密码？</button>
            <button disabled={busy} onMouseDown={() => switchTo("signup")}>
              有邀请码？注册
            </button>
          </>
        ) : (
          <button disabled={busy} onMouseDown={() => switchTo("signin")}>
            已有账号？登录
          </button>
        )}
      </div>
    </div>
  );
}

export function AccountPanel({
  allowAccountDeletion = false,
  showSyncStatus = true,
  contentSlot,
}: {
  allowAccountDeletion?: boolean;
  showSyncStatus?: boolean;
  contentSlot?: ReactNode;
}) {
  const email = useSyncStatus((s) => s.userEmail);
  const [busy, setBusy] = useState(false);
  const [signOutOpen, setSignOutOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const confirmSignOut = () => {
    setSignOutOpen(false);
    void run(() => signOutAndStop(syncRuntime).catch((e) => console.error("[auth] sign-out failed", e)));
  };

  const confirmDelete = () => {
    setDeleteError(null);
    void run(async () => {
      try {
        await deleteAccountAndStop(syncRuntime);
        setDeleteOpen(false);
      } catch (e) {
        setDeleteError(messageOf(e));
      }
    });
  };

  return (
    <div className="account-panel">
      <style>{CSS}</style>
      {!email ? (
        <AuthForm busy={busy} run={run} />
      ) : (
        <div className="sp-auth-logged-in-block">
          <div className="sp-auth-row">
            <span>
              已登录：<b>{email}</b>
            </span>
            <button className="sp-update-btn" disabled={busy} onMouseDown={() => setSignOutOpen(true)}>
              退出登录
            </button>
          </div>
          {showSyncStatus && <SyncStatusLine />}
          {contentSlot}
          {allowAccountDeletion && (
            <div className="sp-auth-danger">
              <button
                disabled={busy}
                onMouseDown={() => {
                  setDeleteError(null);
                  setDeleteOpen(true);
                }}
              >
                注销账号
              </button>
              <span>永久删除云端数据，不可撤销</span>
            </div>
          )}
        </div>
      )}
      {signOutOpen && email && <SignOutDialog email={email} onCancel={() => setSignOutOpen(false)} onConfirm={confirmSignOut} />}
      {deleteOpen && email && (
        <DeleteAccountDialog email={email} busy={busy} error={deleteError} onCancel={() => setDeleteOpen(false)} onConfirm={confirmDelete} />
      )}
    </div>
  );
}
