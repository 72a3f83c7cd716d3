import { useEffect, useState, type ReactNode } from "react";
import { useSettingsStore } from "../stores/settingsStore";
import { SyncSettingsSection } from "../sync/SyncSettingsSection";
import { AboutSection } from "./AboutSection";
import { AiSettingsSection } from "./AiSettingsSection";
import { ImportSettingsSection } from "./ImportSettingsSection";
import { SM_CSS } from "./settingsStyles";
import { StorageSettingsSection } from "./StorageSettingsSection";
import { ThemePicker } from "./ThemePicker";

interface Category {
  id: string;
  title: string;
  needsWiki: boolean;
  content: () => ReactNode;
}

const CATEGORIES: Category[] = [
  { id: "account", title: "账号与同步", needsWiki: false, content: () => <SyncSettingsSection /> },
  { id: "appearance", title: "外观", needsWiki: false, content: () => <ThemePicker /> },
  { id: "ai", title: "AI 模型", needsWiki: false, content: () => <AiSettingsSection /> },
  { id: "storage", title: "存储", needsWiki: false, content: () => <StorageSettingsSection /> },
  { id: "import", title: "导入", needsWiki: true, content: () => <ImportSettingsSection /> },
  { id: "about", title: "关于", needsWiki: false, content: () => <AboutSection /> },
];

// Every category lives while the dialog is open, so each keeps its state while another
// one is shown; only the chosen one is visible.
export function SettingsModal({ onClose, initialCategory }: { onClose(): void; initialCategory: string | null }) {
  const [selected, setSelected] = useState(
    CATEGORIES.some((c) => c.id === initialCategory) ? (initialCategory as string) : "account",
  );
  const hasWiki = useSettingsStore((s) => !!s.settings?.wiki_dir);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div className="sm-backdrop" onMouseDown={onClose}>
      <style>{SM_CSS}</style>
      <div className="sm-dialog" role="dialog" onMouseDown={(e) => e.stopPropagation()}>
        <nav className="sm-nav">
          {CATEGORIES.map((c) => (
            <div key={c.id} className={`sm-cat${c.id === selected ? " active" : ""}`} onMouseDown={() => setSelected(c.id)}>
              {c.title}
            </div>
          ))}
        </nav>
        <div className="sm-body">
          {CATEGORIES.map((c) => (
            <section key={c.id} className="sm-section" data-category={c.id} hidden={c.id !== selected}>
              <div className="sm-title">{c.title}</div>
              {c.needsWiki && !hasWiki ? <div className="sp-gated-notice">请先在「存储」中选择 Wiki 目录</div> : c.content()}
            </section>
          ))}
        </div>
        <button className="sm-close" title="关闭设置" onMouseDown={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}
