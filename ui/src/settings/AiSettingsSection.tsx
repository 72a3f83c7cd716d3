import { useEffect, useState } from "react";
import type { Settings } from "../commands/types";
import { useSettingsStore } from "../stores/settingsStore";
import { ProviderForm } from "./ProviderForm";

// Provider edits are a draft saved with one button; a new stored record (a theme change,
// say) replaces the draft.
export function AiSettingsSection() {
  const stored = useSettingsStore((s) => s.settings);
  const [draft, setDraft] = useState<Settings | null>(null);
  const [expanded, setExpanded] = useState("");
  const [changed, setChanged] = useState(false);
  const [verified, setVerified] = useState(false);

  useEffect(() => {
    if (!stored) return;
    setDraft(structuredClone(stored));
    setExpanded(stored.active_provider);
    setChanged(false);
  }, [stored]);

  if (!stored || !draft) return <div className="sp-loading">Loading...</div>;
  const save = async () => {
    await useSettingsStore.getState().save(draft);
    setChanged(false);
  };
  return (
    <div>
      <ProviderForm
        settings={draft}
        onChange={(next) => {
          setDraft(next);
          setChanged(true);
          setVerified(false);
        }}
        expandedProvider={expanded}
        onExpandedProviderChange={setExpanded}
        onTestResult={(_id, ok) => setVerified(ok)}
      />
      {changed ? (
        <div className="sp-save-row">
          <button className="sp-button sp-primary" onMouseDown={() => save().catch((e) => console.error("save AI settings failed", e))}>
            保存 AI 模型配置
          </button>
        </div>
      ) : (
        <div className="sp-saved">
          {verified ? "已设置并验证通过，修改任意字段可重新保存" : "已保存。可点「验证连接」确认可用"}
        </div>
      )}
    </div>
  );
}
