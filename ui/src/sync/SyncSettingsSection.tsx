import { useEffect, useState } from "react";
import { AccountPanel } from "./AccountPanel";
import { syncRuntime } from "./services";
import { loadSyncStats, type SyncStats as Stats } from "./syncDatabase";
import { useSyncStatus } from "./syncStatusStore";

// The settings' account category: the account and, while signed in, the sync statistics.

const CSS = `
.sp-sync-stats{display:grid;grid-template-columns:repeat(4,1fr);gap:8px;margin:4px 0}
.sp-sync-stats .tile{border:1px solid var(--border);border-radius:8px;padding:8px;text-align:center}
.sp-sync-stats .tile .n{font-size:18px;font-weight:600}
.sp-sync-stats .tile .l{font-size:11px;color:var(--text-muted)}
.sp-sync-stats .tile.warn{border-color:#e05252;color:#e05252;background:rgba(224,82,82,.08)}
.sp-gated-notice{font-size:12px;color:var(--text-muted)}
`;

export function SyncStats() {
  const [loaded, setLoaded] = useState(false);
  const [stats, setStats] = useState<Stats | undefined>();
  useEffect(() => {
    let live = true;
    void loadSyncStats(syncRuntime.db?.sql).then((s) => {
      if (!live) return;
      setStats(s);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);
  if (!loaded) return null;
  if (!stats) {
    return (
      <div className="sp-gated-notice">
        <style>{CSS}</style>
        网页端为云端直连，文档直接读写云端，没有本地待同步状态。可在桌面或手机端查看同步统计。
      </div>
    );
  }
  const tiles: [number, string, boolean][] = [
    [stats.total, "文档总数", false],
    [stats.synced, "已同步", false],
    [stats.pending, "待同步", false],
    [stats.conflicted, "冲突", stats.conflicted > 0],
  ];
  return (
    <div className="sp-sync-stats">
      <style>{CSS}</style>
      {tiles.map(([n, label, warn]) => (
        <div key={label} className={warn ? "tile warn" : "tile"}>
          <div className="n">{n}</div>
          <div className="l">{label}</div>
        </div>
      ))}
    </div>
  );
}

export function SyncSettingsSection() {
  const email = useSyncStatus((s) => s.userEmail);
  return (
    <div className="sp-sync">
      <AccountPanel allowAccountDeletion contentSlot={email ? <SyncStats /> : undefined} />
    </div>
  );
}
