import { useEffect, useState } from "react";
import type { Settings } from "../commands/types";
import { pickFolder } from "../platform/nativeDialogs";
import { useSettingsStore } from "../stores/settingsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { ProviderForm } from "../settings/ProviderForm";
import { AccountPanel } from "../sync/AccountPanel";

const STYLE = `
.ob-layer{position:fixed;inset:0;background:var(--bg-base);z-index:1000;display:flex;align-items:center;justify-content:center}
.ob-card{width:480px;max-width:calc(100vw - 32px);max-height:calc(100vh - 64px);overflow:auto;background:var(--bg-surface);border:1px solid var(--border);border-radius:10px;padding:24px;color:var(--text-primary)}
.ob-steps{display:flex;gap:6px;margin-bottom:16px}
.ob-pill{font-size:11px;padding:2px 8px;border-radius:999px;background:var(--bg-overlay);color:var(--text-muted)}
.ob-pill.active{background:var(--accent);color:#1e1e2e}
[data-theme=light] .ob-pill.active,[data-theme=light] .ob-primary{color:#fff}
.ob-title{font-size:16px;font-weight:600;margin-bottom:6px}
.ob-text{font-size:12px;color:var(--text-muted);margin-bottom:16px}
.ob-path{font-family:var(--font-mono);font-size:12px;word-break:break-all;margin-top:10px}
.ob-footer{display:flex;justify-content:flex-end;gap:8px;margin-top:20px}
.ob-button{font-size:12px;padding:6px 12px;border-radius:6px;border:1px solid var(--border);background:var(--bg-overlay);color:var(--text-primary);cursor:pointer}
.ob-primary{background:var(--accent);border-color:var(--accent);color:#1e1e2e}
.ob-button:disabled{opacity:.5;cursor:default}
`;

// The first-run card: wiki folder (required), cloud account and model provider.
export function Onboarding() {
  const settings = useSettingsStore((s) => s.settings);
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  const [step, setStep] = useState(1);
  const [draft, setDraft] = useState<Settings | null>(null);
  const [expanded, setExpanded] = useState("");

  useEffect(() => {
    if (settings && !draft) setDraft({ ...settings });
  }, [settings, draft]);

  const choose = async () => {
    const path = await pickFolder().catch(() => null);
    const loaded = useSettingsStore.getState().settings;
    if (!path || !loaded) return;
    try {
      await useSettingsStore.getState().save({ ...loaded, wiki_dir: path });
      await useWikiTreeStore.getState().setWikiDir(path);
      setDraft((d) => (d ? { ...d, wiki_dir: path } : d));
    } catch (e) {
      console.error("[onboarding] failed to persist wiki dir", e);
    }
  };

  const finish = async () => {
    const base = draft ?? useSettingsStore.getState().settings;
    if (!base) return;
    try {
      await useSettingsStore.getState().save({ ...base, wiki_dir: wikiDir ?? base.wiki_dir, onboarded: true });
    } catch (e) {
      console.error("[onboarding] failed to finish", e);
    }
  };

  return (
    <div className="ob-layer">
      <style>{STYLE}</style>
      <div className="ob-card">
        <div className="ob-steps">
          {[1, 2, 3].map((n) => (
            <span key={n} className={`ob-pill${n === step ? " active" : ""}`}>{`${n} / 3`}</span>
          ))}
        </div>
        {step === 1 && (
          <>
            <div className="ob-title">选择 Wiki 目录</div>
            <div className="ob-text">选择一个文件夹用来存放你的笔记。这是必须的。</div>
            <button className="ob-button" onMouseDown={() => void choose()}>
              {wikiDir ? "更换目录" : "选择目录"}
            </button>
            {wikiDir && <div className="ob-path">{wikiDir}</div>}
            <div className="ob-footer">
              <button className="ob-button ob-primary" disabled={!wikiDir} onMouseDown={() => wikiDir && setStep(2)}>
                下一步 →
              </button>
            </div>
          </>
        )}
        {step === 2 && (
          <>
            <div className="ob-title">账号与同步</div>
            <div className="ob-text">登录后,你的笔记会在多台设备之间自动同步。可选,也可之后在设置中配置。</div>
            <AccountPanel />
            <div className="ob-footer">
              <button className="ob-button" onMouseDown={() => setStep(3)}>
                跳过
              </button>
              <button className="ob-button ob-primary" onMouseDown={() => setStep(3)}>
                下一步 →
              </button>
            </div>
          </>
        )}
        {step === 3 && (
          <>
            <div className="ob-title">AI 模型</div>
            <div className="ob-text">配置一个 LLM 供应商以启用 Ask 功能(可选)。</div>
            {draft && (
              <ProviderForm
                settings={draft}
                onChange={setDraft}
                expandedProvider={expanded || draft.active_provider}
                onExpandedProviderChange={setExpanded}
              />
            )}
            <div className="ob-footer">
              <button className="ob-button" onMouseDown={() => void finish()}>
                跳过
              </button>
              <button className="ob-button ob-primary" onMouseDown={() => void finish()}>
                完成
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
