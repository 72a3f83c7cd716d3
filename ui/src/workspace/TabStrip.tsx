import { Plus } from "lucide-react";
import { BLANK_TAB_TITLE, useTabsStore, type Tab } from "../stores/tabsStore";

export const DOT_RED = "#f38ba8";
export const DOT_YELLOW = "#f9e2af";
export const DOT_GREEN = "#a6e3a1";

// Made once: the strip draws again for every tab opened, and a new icon element would draw the
// icon's SVG again with it.
const newTabIcon = <Plus size={14} />;

export function tabStatus(tab: Tab): { color: string; tooltip: string } {
  if (tab.isError) return { color: DOT_RED, tooltip: "保存失败" };
  if (tab.syncStatus === "conflict") return { color: DOT_RED, tooltip: "同步冲突" };
  if (tab.syncStatus === "error") return { color: DOT_RED, tooltip: "同步失败" };
  if (tab.isDirty) return { color: DOT_YELLOW, tooltip: "未保存" };
  if (tab.syncStatus === "pending") return { color: DOT_YELLOW, tooltip: "待同步" };
  return { color: DOT_GREEN, tooltip: "已同步" };
}

export function TabStrip() {
  const tabs = useTabsStore((s) => s.tabs);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  const confirmingCloseId = useTabsStore((s) => s.confirmingCloseId);
  const store = useTabsStore.getState;
  return (
    <div className="tab-strip">
      {tabs.map((tab) => {
        const status = tabStatus(tab);
        return (
          <div
            key={tab.id}
            className={`tab${tab.id === activeTabId ? " active" : ""}`}
            data-tab-path={tab.path}
            onMouseDown={(e) => e.button === 0 && void store().switchTab(tab.id)}
          >
            <span className="tab-dot" style={{ background: status.color }} title={status.tooltip} />
            <span className="tab-title">{tab.path ? tab.title : BLANK_TAB_TITLE}</span>
            <button
              className="tab-close"
              title="关闭"
              onMouseDown={(e) => {
                e.stopPropagation();
                void store().requestClose(tab.id);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      <button className="tab-new" title="新标签页" onMouseDown={() => void store().newBlankTab()}>
        {newTabIcon}
      </button>
      {confirmingCloseId && (
        <DraftDiscardDialog
          onKeepEditing={() => {
            store().cancelClose();
            void store().switchTab(confirmingCloseId);
          }}
          onDiscard={() => {
            store().cancelClose();
            void store().closeTab(confirmingCloseId, { force: true });
          }}
        />
      )}
    </div>
  );
}

export function DraftDiscardDialog({ onKeepEditing, onDiscard }: { onKeepEditing: () => void; onDiscard: () => void }) {
  return (
    <div className="draft-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onKeepEditing()}>
      <div className="draft-dialog" role="dialog">
        <div className="draft-dialog-title">草稿未完成</div>
        <div className="draft-dialog-text">未选择目录或未输入标题，是否丢弃此草稿？</div>
        <div className="draft-dialog-buttons">
          <button className="draft-dialog-keep" onMouseDown={onKeepEditing}>
            继续编辑
          </button>
          <button className="draft-dialog-discard" onMouseDown={onDiscard}>
            丢弃
          </button>
        </div>
      </div>
    </div>
  );
}
