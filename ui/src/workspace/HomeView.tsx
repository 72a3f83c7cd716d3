import { useEffect, useState } from "react";
import { commandApi } from "../commands/commandApi";
import type { WikiStats } from "../commands/types";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import appIcon from "../assets/app-icon.png";
import { daysRecorded, formatCount, relativeTime } from "./text";

function facts(stats: WikiStats): string {
  const parts: string[] = [];
  if (stats.first_created_at) parts.push(`已记录 ${daysRecorded(stats.first_created_at)} 天`);
  const last = relativeTime(stats.last_modified_at);
  if (last) parts.push(`最近编辑 ${last}`);
  return parts.join(" · ");
}

const STATS_AFTER_TREE_MS = 200;

// The overview that a home tab shows.
export function HomeView({ onNewDoc }: { onNewDoc: () => void }) {
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  const treeRead = useWikiTreeStore((s) => s.treeVersion > 0);
  const [stats, setStats] = useState<WikiStats | null>(null);

  // Asked once the tree has been read and drawn, and a moment after: the command reads every
  // page to count its characters, work that would otherwise compete with the tree's first draw.
  useEffect(() => {
    setStats(null);
    if (!wikiDir || !treeRead) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        commandApi.wikiStats(wikiDir).then(
          (s) => live && setStats(s),
          () => live && setStats(null),
        );
      }, STATS_AFTER_TREE_MS);
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [wikiDir, treeRead]);

  const number = (n: number | undefined) => (stats ? formatCount(n ?? 0) : "—");
  const line = stats && stats.doc_count > 0 ? facts(stats) : "";
  return (
    <div className="home-view">
      <div className="home-content">
        <div className="home-header">
          <img className="home-icon" src={appIcon} alt="Ferrowood" />
          <div className="home-heading">
            <div className="home-title">Ferrowood</div>
            <div className="home-subtitle">本地知识库概览</div>
          </div>
          <button className="home-new" onMouseDown={onNewDoc}>
            ＋ 新建文档
          </button>
        </div>
        <div className="home-cards">
          {(
            [
              ["文档", stats?.doc_count],
              ["字数", stats?.total_chars],
              ["目录", stats?.folder_count],
            ] as const
          ).map(([label, n]) => (
            <div key={label} className="home-card">
              <div className="home-card-number">{number(n)}</div>
              <div className="home-card-label">{label}</div>
            </div>
          ))}
        </div>
        {line && <div className="home-facts">{line}</div>}
        {stats && stats.doc_count === 0 && (
          <div className="home-empty">还没有文档。点右上角「＋ 新建文档」,记下第一条吧。</div>
        )}
        {stats && stats.doc_count > 0 && stats.recent.length > 0 && (
          <div className="home-recent">
            <div className="home-recent-heading">最近编辑</div>
            {stats.recent.map((r) => (
              <button
                key={r.path}
                className="home-recent-item"
                onMouseDown={() =>
                  void useTabsStore
                    .getState()
                    .openDocByPath(r.path, r.title)
                    .catch((e) => console.error("Failed to open recent doc:", e))
                }
              >
                <span className="home-recent-dot" />
                <span className="home-recent-title">{r.title}</span>
                <span className="home-recent-time">{relativeTime(r.modified_at)}</span>
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
