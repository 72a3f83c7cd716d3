import { pickFolder } from "../platform/nativeDialogs";
import { useSettingsStore } from "../stores/settingsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { ResourceConsolidation } from "./ResourceConsolidation";

export function StorageSettingsSection() {
  const wikiDir = useSettingsStore((s) => s.settings?.wiki_dir ?? null);
  const choose = async () => {
    if (!useSettingsStore.getState().settings) return;
    const path = await pickFolder();
    if (!path) return;
    await useWikiTreeStore.getState().setWikiDir(path);
    const { settings, save } = useSettingsStore.getState();
    if (settings) await save({ ...settings, wiki_dir: path });
  };
  return (
    <div>
    <div className="sp-dir-row">
      <span className="sp-dir-path">{wikiDir ?? "未选择目录"}</span>
      <button className="sp-button" onMouseDown={() => choose().catch((e) => console.error("Failed to set wiki dir:", e))}>
        {wikiDir ? "更换" : "选择"}
      </button>
    </div>
    {wikiDir && <ResourceConsolidation wikiDir={wikiDir} />}
    </div>
  );
}
