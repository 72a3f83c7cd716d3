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
    // Saved first: the back end lists and watches only inside the folder the settings name, so
    // the new folder's tree can be read only once the settings say so.
    const { settings, save } = useSettingsStore.getState();
    if (settings) await save({ ...settings, wiki_dir: path });
    await useWikiTreeStore.getState().setWikiDir(path);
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
