import { useEffect, useState } from "react";

// The page's Markdown, read-only, with a copy button.
export function RawSourceViewer({ title, content, onClose }: { title: string; content: string; onClose: () => void }) {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = () =>
    navigator.clipboard.writeText(content).then(
      () => setCopied(true),
      (e) => console.error("[raw-source] copy failed", e),
    );

  return (
    <div className="raw-source-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="raw-source-box" role="dialog">
        <div className="raw-source-header">
          <span className="raw-source-title" title={title}>
            {title}
          </span>
          <button className="raw-source-button" onMouseDown={() => void copy()}>
            {copied ? "已复制" : "复制"}
          </button>
          <button className="raw-source-button" onMouseDown={onClose}>
            关闭
          </button>
        </div>
        <textarea
          className="raw-source-text"
          readOnly
          wrap="off"
          spellCheck={false}
          value={content}
          onFocus={(e) => e.currentTarget.select()}
        />
      </div>
    </div>
  );
}
