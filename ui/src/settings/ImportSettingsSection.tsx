import { useState } from "react";
import { commandApi } from "../commands/commandApi";
import { pickFile } from "../platform/nativeDialogs";
import { useSettingsStore } from "../stores/settingsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";

export function ImportSettingsSection() {
  const [subDir, setSubDir] = useState("");
  const [status, setStatus] = useState("");
  const run = async () => {
    const wikiDir = useSettingsStore.getState().settings?.wiki_dir;
    if (!wikiDir) return setStatus("请先选择 Wiki 目录");
    const file = await pickFile("Evernote", ["enex"]);
    if (!file) return;
    setStatus("正在导入...");
    try {
      const r = await commandApi.importEnex(file, wikiDir, subDir.trim());
      setStatus(`导入 ${r.imported.length} 条笔记` + (r.skipped.length > 0 ? `，跳过 ${r.skipped.length} 条` : ""));
      await useWikiTreeStore.getState().refreshTree();
    } catch (e) {
      setStatus(`导入失败: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  return (
    <div>
      <div className="sp-hint">支持 Evernote (.enex) 格式导入</div>
      <input className="sp-field" value={subDir} placeholder="目标子目录,留空放根目录" onChange={(e) => setSubDir(e.target.value)} />
      <button className="sp-button" onMouseDown={() => void run()}>
        选择文件并导入
      </button>
      {status && <div className="sp-status">{status}</div>}
    </div>
  );
}
