import { useState } from "react";
import type { Conversation } from "../stores/askStore";
import { ActionSheet } from "../workspace/ActionSheet";
import { lastPart, stripMd } from "../workspace/paths";
import { useLongPress } from "../workspace/useLongPress";

export const baseName = (path: string) => stripMd(lastPart(path));

const pad = (n: number) => String(n).padStart(2, "0");

export function formatStamp(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

interface Props {
  conversation: Conversation;
  active: boolean;
  armed: boolean;
  onOpen(): void;
  // Arms the row, or deletes it when it is armed already.
  onArmOrDelete(): void;
}

export function AskHistoryRow({ conversation: c, active, armed, onOpen, onArmOrDelete }: Props) {
  const [sheet, setSheet] = useState(false);
  const press = useLongPress(() => setSheet(true));
  const endsLongPress = () => {
    if (!press.didLongPress()) return false;
    press.resetLongPress();
    return true;
  };
  const cls = `ask-history-row${active ? " ask-history-row-active" : ""}${armed ? " ask-history-row-armed" : ""}`;
  return (
    <>
      <div
        className={cls}
        {...press.handlers}
        onClick={() => !endsLongPress() && onOpen()}
        onContextMenu={(e) => {
          e.preventDefault();
          if (!endsLongPress()) onArmOrDelete();
        }}
      >
        <div className="ask-history-title">{c.title}</div>
        <div className="ask-history-meta">
          {c.targetDocumentPath && <span>{"针对 " + baseName(c.targetDocumentPath)}</span>}
          <span>{formatStamp(c.updatedAt)}</span>
        </div>
        {armed && <div className="ask-history-hint">再次右键确认删除</div>}
      </div>
      <ActionSheet
        open={sheet}
        onClose={() => setSheet(false)}
        title={c.title}
        items={[{ label: armed ? "确认删除" : "删除", danger: true, onClick: onArmOrDelete }]}
      />
    </>
  );
}
