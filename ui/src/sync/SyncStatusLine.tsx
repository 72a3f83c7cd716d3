import { useSyncStatus, type SyncStatusState } from "./syncStatusStore";

// The one-line sync status under the signed-in account: a coloured dot, a text and, while
// something is counted, the count.

export type StatusKind = "progress" | "ok" | "warn" | "error" | "idle";

export interface StatusText {
  kind: StatusKind;
  text: string;
  done?: number;
  total?: number;
  conflicts?: number;
}

type StatusSource = Pick<SyncStatusState, "engineState" | "syncProgress" | "loginSync">;

export function syncStatusText({ engineState, syncProgress, loginSync: ls }: StatusSource): StatusText {
  switch (ls.phase) {
    case "planning":
      return { kind: "progress", text: "正在分析云端与本地…" };
    case "pulling":
      return { kind: "progress", text: "同步文档到本地", done: ls.pullDone, total: ls.pullTotal };
    case "uploading":
      return { kind: "progress", text: "上传本地文档", done: ls.uploadDone, total: ls.uploadTotal };
    case "assets-pulling":
      return { kind: "progress", text: "同步 _resources 到本地", done: ls.assetPullDone, total: ls.assetPullTotal };
    case "assets-uploading":
      return { kind: "progress", text: "上传 _resources", done: ls.assetPushDone, total: ls.assetPushTotal };
    case "done":
      if (ls.error) return { kind: "error", text: `同步失败：${ls.error}` };
      if (ls.conflicts.length > 0) {
        const n = ls.conflicts.length;
        return { kind: "warn", text: `已同步 · ${n} 个文件存在冲突，已保存为副本`, conflicts: n };
      }
      return { kind: "ok", text: "已同步" };
    default:
      break;
  }
  switch (engineState) {
    case "syncing":
      return syncProgress && syncProgress.total > 0
        ? { kind: "progress", text: "同步文档到本地", done: syncProgress.done, total: syncProgress.total }
        : { kind: "progress", text: "同步中…" };
    case "offline":
      return { kind: "warn", text: "离线" };
    case "error":
      return { kind: "error", text: "同步出错" };
    case "idle":
      return { kind: "ok", text: "已同步" };
    default:
      return { kind: "idle", text: "" };
  }
}

const DOT: Record<StatusKind, string> = {
  ok: "#a6e3a1",
  progress: "#74c0fc",
  warn: "#e3c14f",
  error: "#e05252",
  idle: "var(--text-muted)",
};

const CSS = `
.ssl-row{display:flex;align-items:center;gap:8px;font-size:12px;min-height:18px;min-width:0}
.ssl-dot{width:8px;height:8px;border-radius:50%;flex:none}
.ssl-dot.progress{animation:sync-status-pulse 1.2s ease-in-out infinite}
.ssl-text{flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;color:var(--text-muted)}
.ssl-text.error{color:#e05252}
.ssl-text.warn{color:#c89a2a}
.ssl-count{font-family:ui-monospace,monospace;color:var(--text-muted)}
@keyframes sync-status-pulse{0%,100%{opacity:1}50%{opacity:.4}}
`;

export function SyncStatusLine() {
  const engineState = useSyncStatus((s) => s.engineState);
  const syncProgress = useSyncStatus((s) => s.syncProgress);
  const loginSync = useSyncStatus((s) => s.loginSync);
  const status = syncStatusText({ engineState, syncProgress, loginSync });
  const counted = status.kind === "progress" && (status.total ?? 0) > 0;
  return (
    <div className="ssl-row" role="status" aria-live="polite">
      <style>{CSS}</style>
      <span className={`ssl-dot ${status.kind}`} style={{ background: DOT[status.kind] }} />
      <span className={`ssl-text ${status.kind}`}>{status.text || "\u00a0"}</span>
      {counted && <span className="ssl-count">{`${status.done ?? 0}/${status.total}`}</span>}
    </div>
  );
}
