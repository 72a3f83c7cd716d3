import { useState } from "react";
import { commandApi } from "../commands/commandApi";
import type { ProviderConfig, ProviderTestResult, Settings } from "../commands/types";
import { PF_CSS } from "./settingsStyles";

export const PROVIDER_IDS = ["emberline", "openai", "anthropic", "ollama"] as const;

type TestState =
  | { phase: "idle" }
  | { phase: "testing" }
  | { phase: "ok"; latencyMs: number; reply: string }
  | { phase: "error"; message: string };

const ERROR_MAX = 160;

export function testErrorText(e: unknown): string {
  const first = (e instanceof Error ? e.message : String(e)).split("\n")[0];
  return first.length > ERROR_MAX ? first.slice(0, ERROR_MAX) + "…" : first;
}

export function testOkText(r: ProviderTestResult): string {
  const base = `连接正常 · ${(r.latency_ms / 1000).toFixed(1)}s`;
  return r.reply ? `${base} · 回复:${r.reply}` : base;
}

interface Props {
  settings: Settings;
  onChange(next: Settings): void;
  expandedProvider: string;
  onExpandedProviderChange(id: string): void;
  disabled?: boolean;
  onTestResult?(id: string, ok: boolean): void;
}

function TestRow({ id, entry, disabled, state, run }: {
  id: string;
  entry: ProviderConfig;
  disabled: boolean;
  state: TestState;
  run(id: string, entry: ProviderConfig): void;
}) {
  const testing = state.phase === "testing";
  return (
    <div className="pf-test-row">
      <button className="pf-test" disabled={disabled || testing || !entry.model} onMouseDown={() => run(id, entry)}>
        {testing ? "验证中…" : "验证连接"}
      </button>
      {state.phase === "ok" && <span className="pf-test-ok">{testOkText({ latency_ms: state.latencyMs, reply: state.reply })}</span>}
      {state.phase === "error" && (
        <span className="pf-test-error" title={state.message}>
          {state.message}
        </span>
      )}
    </div>
  );
}

export function ProviderForm({ settings, onChange, expandedProvider, onExpandedProviderChange, disabled = false, onTestResult }: Props) {
  const [tests, setTests] = useState<Record<string, TestState>>({});
  const stateOf = (id: string): TestState => tests[id] ?? { phase: "idle" };
  const setTest = (id: string, t: TestState) => setTests((all) => ({ ...all, [id]: t }));

  const edit = (id: string, field: keyof ProviderConfig, value: string) => {
    const entry = settings.providers[id];
    onChange({ ...settings, providers: { ...settings.providers, [id]: { ...entry, [field]: value } } });
    setTest(id, { phase: "idle" });
  };

  const run = (id: string, entry: ProviderConfig) => {
    setTest(id, { phase: "testing" });
    commandApi.llmTestProvider(entry).then(
      (r) => {
        setTest(id, { phase: "ok", latencyMs: r.latency_ms, reply: r.reply });
        onTestResult?.(id, true);
      },
      (e) => {
        setTest(id, { phase: "error", message: testErrorText(e) });
        onTestResult?.(id, false);
      },
    );
  };

  const entry = settings.providers[expandedProvider];
  return (
    <div className="pf">
      <style>{PF_CSS}</style>
      <div className="pf-tabs">
        {PROVIDER_IDS.map((id) => (
          <button
            key={id}
            className={`pf-tab${settings.active_provider === id ? " active" : ""}`}
            onMouseDown={() => {
              if (disabled) return;
              onChange({ ...settings, active_provider: id });
              onExpandedProviderChange(id);
            }}
          >
            {id}
          </button>
        ))}
      </div>
      {entry && (
        <div className="pf-fields">
          {"base_url" in entry && (
            <label className="pf-field">
              <span>Base URL</span>
              <input value={entry.base_url ?? ""} disabled={disabled} onChange={(e) => edit(expandedProvider, "base_url", e.target.value)} />
            </label>
          )}
          <label className="pf-field">
            <span>API Key</span>
            <input
              type="password"
              autoComplete="off"
              value={entry.api_key}
              disabled={disabled}
              onChange={(e) => edit(expandedProvider, "api_key", e.target.value)}
            />
          </label>
          <label className="pf-field">
            <span>Model</span>
            <input value={entry.model} disabled={disabled} onChange={(e) => edit(expandedProvider, "model", e.target.value)} />
          </label>
          <TestRow id={expandedProvider} entry={entry} disabled={disabled} state={stateOf(expandedProvider)} run={run} />
        </div>
      )}
    </div>
  );
}
