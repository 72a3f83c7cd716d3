import { useEffect, useRef, useState } from "react";
import { useAskStore, type AskMessage } from "../stores/askStore";
import { useSettingsStore } from "../stores/settingsStore";
import { AnswerMarkdown } from "./AnswerMarkdown";
import { AskHistoryRow, baseName } from "./AskHistoryRow";
import { sendQuestion, stopQuestion } from "./askActions";
import { ASK_CSS } from "./askStyles";

const ARM_MS = 2000;

function NotConfigured({ provider }: { provider: string }) {
  return (
    <div className="ask-panel">
      <style>{ASK_CSS}</style>
      <div className="ask-empty-config">
        <div className="ask-empty-config-title">AI 未配置</div>
        <p>{"请先在设置中为 " + provider + " 填写 API Key 与模型。"}</p>
        <button onMouseDown={() => useSettingsStore.getState().navigateToSettings("ai")}>打开设置</button>
      </div>
    </div>
  );
}

function Message({ m }: { m: AskMessage }) {
  const streamingId = useAskStore((s) => s.streamingId);
  const phase = useAskStore((s) => s.streamingPhase);
  if (m.role === "user") return <div className="ask-msg ask-msg-user">{m.content}</div>;
  const streaming = streamingId === m.id;
  return (
    <div className="ask-msg ask-msg-assistant">
      {streaming && !m.content && phase && <div className="ask-phase">{phase}</div>}
      <AnswerMarkdown content={m.content} />
      {streaming && <span className="ask-cursor" />}
    </div>
  );
}

// Two right-clicks on one row within two seconds delete its conversation.
function useArming() {
  const [armed, setArmed] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return {
    armed,
    armOrDelete(id: string) {
      if (timer.current) clearTimeout(timer.current);
      if (armed === id) {
        setArmed(null);
        useAskStore.getState().deleteConversation(id);
        return;
      }
      setArmed(id);
      timer.current = setTimeout(() => setArmed(null), ARM_MS);
    },
  };
}

function HistoryList({ onOpened }: { onOpened(): void }) {
  const conversations = useAskStore((s) => s.conversations);
  const currentId = useAskStore((s) => s.currentId);
  const arming = useArming();
  if (conversations.length === 0) return <div className="ask-history-none">还没有历史记录</div>;
  return (
    <>
      {conversations.map((c) => (
        <AskHistoryRow
          key={c.id}
          conversation={c}
          active={c.id === currentId}
          armed={arming.armed === c.id}
          onOpen={() => {
            useAskStore.getState().loadConversation(c.id);
            onOpened();
          }}
          onArmOrDelete={() => arming.armOrDelete(c.id)}
        />
      ))}
    </>
  );
}

function EmptyState() {
  return (
    <div className="ask-empty">
      <div className="ask-empty-mark">?</div>
      <div>输入问题搜索全部 wiki</div>
      <div className="ask-empty-hint">右键文档选「针对本文提问」进入单文档模式</div>
    </div>
  );
}

function InputRow({ running, onSend, onStop }: { running: boolean; onSend(): void; onStop(): void }) {
  const query = useAskStore((s) => s.query);
  return (
    <div className="ask-input-row">
      <input
        value={query}
        placeholder={running ? "生成中..." : "问 Wiki..."}
        onChange={(e) => useAskStore.getState().setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
          e.preventDefault();
          if (running) onStop();
          else onSend();
        }}
      />
      {running ? (
        <button className="ask-stop" onMouseDown={onStop}>
          <span className="ask-stop-mark" />
          停止
        </button>
      ) : (
        <button className="ask-send" disabled={!query.trim()} onMouseDown={onSend}>
          发送
        </button>
      )}
    </div>
  );
}

function Conversation() {
  const messages = useAskStore((s) => s.messages);
  const count = useAskStore((s) => s.conversations.length);
  const target = useAskStore((s) => s.targetDocumentPath);
  const [running, setRunning] = useState(false);
  const [showHistory, setShowHistory] = useState(false);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages]);

  const send = () => {
    const text = useAskStore.getState().query;
    if (!text.trim() || running) return;
    setRunning(true);
    void sendQuestion(text).finally(() => setRunning(false));
  };
  const stop = () => {
    stopQuestion();
    setRunning(false);
  };

  return (
    <div className="ask-panel">
      <style>{ASK_CSS}</style>
      <div className="ask-header">
        <button
          onMouseDown={() => {
            if (running) stop();
            useAskStore.getState().startNewConversation();
            setShowHistory(false);
          }}
        >
          + 新会话
        </button>
        {count > 0 && (
          <button onMouseDown={() => setShowHistory((v) => !v)}>
            {showHistory ? "关闭历史" : `历史 (${count})`}
          </button>
        )}
      </div>
      {target && !showHistory && (
        <div className="ask-target">
          <span>针对</span>
          <span className="ask-target-name">{baseName(target)}</span>
          <span className="ask-target-clear" onMouseDown={() => useAskStore.getState().setTargetDocumentPath(null)}>
            ×
          </span>
        </div>
      )}
      <div className="ask-messages">
        {showHistory ? (
          <HistoryList onOpened={() => setShowHistory(false)} />
        ) : (
          <>
            {messages.length === 0 && <EmptyState />}
            {messages.map((m) => (
              <Message key={m.id} m={m} />
            ))}
          </>
        )}
        <div ref={end} />
      </div>
      <InputRow running={running} onSend={send} onStop={stop} />
    </div>
  );
}

// The Ask view of the side panel.
export function AskPanel() {
  const settings = useSettingsStore((s) => s.settings);
  if (settings) {
    const key = settings.providers[settings.active_provider]?.api_key;
    if (!key) return <NotConfigured provider={settings.active_provider} />;
  }
  return <Conversation />;
}
