import { useState } from "react";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { applyConsolidation, previewConsolidation, type ApplyResult, type Preview } from "./resourceMoves";

type View =
  | { state: "idle" }
  | { state: "previewing" }
  | { state: "preview"; preview: Preview }
  | { state: "applying" }
  | { state: "done"; result: ApplyResult }
  | { state: "error"; message: string };

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

function PreviewView({ p, onApply, onCancel }: { p: Preview; onApply(): void; onCancel(): void }) {
  return (
    <div className="sp-consolidate">
      <div>{`将移动 ${p.fileMoveCount} 个资源文件，重写 ${p.refRewriteCount} 篇文档引用。`}</div>
      {p.sampleMoves.map((m) => (
        <div key={m} className="sp-mono">
          {m}
        </div>
      ))}
      {p.fileMoveCount > 3 && <div>{`...等共 ${p.fileMoveCount} 个文件`}</div>}
      {p.unmappedRefCount > 0 && <div className="sp-warn">{`${p.unmappedRefCount} 个引用可能需手动检查（无法自动迁移）。`}</div>}
      <div className="sp-hint">执行前会自动备份到 .ferrowood-backup/，可随时回滚。</div>
      <button className="sp-button sp-primary" onMouseDown={onApply}>
        确认执行
      </button>
      <button className="sp-button" onMouseDown={onCancel}>
        取消
      </button>
    </div>
  );
}

export function ResourceConsolidation({ wikiDir }: { wikiDir: string }) {
  const [view, setView] = useState<View>({ state: "idle" });
  const idle = () => setView({ state: "idle" });
  const preview = () => {
    setView({ state: "previewing" });
    previewConsolidation(wikiDir).then(
      (p) => setView({ state: "preview", preview: p }),
      (e) => setView({ state: "error", message: message(e) }),
    );
  };
  const apply = () => {
    setView({ state: "applying" });
    applyConsolidation(wikiDir).then(
      (result) => {
        setView({ state: "done", result });
        return useWikiTreeStore.getState().refreshTree();
      },
      (e) => setView({ state: "error", message: message(e) }),
    ).catch((e) => console.error("refreshTree failed", e));
  };
  switch (view.state) {
    case "idle":
      return (
        <div className="sp-consolidate">
          <div className="sp-hint">将各文档子文件夹下的 _resources 统一移至 Wiki 根目录，并重写 Markdown 引用。</div>
          <button className="sp-button" onMouseDown={preview}>
            整理图片附件(全局化 _resources)
          </button>
        </div>
      );
    case "previewing":
      return <div className="sp-hint">正在分析，请稍候...</div>;
    case "preview":
      return <PreviewView p={view.preview} onApply={apply} onCancel={idle} />;
    case "applying":
      return <div className="sp-hint">正在迁移，请勿关闭...</div>;
    case "done":
      return (
        <div className="sp-consolidate">
          <div>{`已完成：移动 ${view.result.moved} 个文件，重写 ${view.result.rewritten} 篇文档。`}</div>
          <div className="sp-mono">{"备份目录：" + view.result.backupDir}</div>
          <button className="sp-button" onMouseDown={idle}>
            关闭
          </button>
        </div>
      );
    case "error":
      return (
        <div className="sp-consolidate">
          <div className="sp-warn">{"操作失败：" + view.message}</div>
          <button className="sp-button" onMouseDown={idle}>
            关闭
          </button>
        </div>
      );
  }
}
