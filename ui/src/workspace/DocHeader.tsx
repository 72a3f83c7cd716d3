import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { Calendar, FileText, RotateCw } from "lucide-react";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { formatDateTime } from "./paths";

// Made once: the header draws again as a page opens (its title, its dates, its count), and an
// icon element made in each draw would draw the icon's SVG again.
const createdIcon = <Calendar size={12} />;
const updatedIcon = <RotateCw size={12} />;
const wordsIcon = <FileText size={12} />;

export interface DocHeaderProps {
  title: string;
  onRename?: (title: string) => Promise<void>;
  createdAt?: number;
  updatedAt?: number;
  wordCount?: number;
  folderPath?: string;
  draftMode?: boolean;
  onTitleCommit?: (title: string) => void;
  folderPicker?: ReactNode;
  inlineError?: string | null;
}

export function DocHeader(props: DocHeaderProps) {
  const { title, onRename, createdAt, updatedAt, wordCount, folderPath, draftMode = false } = props;
  const [text, setText] = useState(title);
  const field = useRef<HTMLTextAreaElement>(null);
  const restoring = useRef(false);
  const focusTitle = useCurrentDocStore((s) => s.focusTitle);
  const editable = draftMode || !!onRename;

  useEffect(() => setText(title), [title]);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);

  useEffect(() => {
    if (!focusTitle || !editable) return;
    const frame = requestAnimationFrame(() => {
      const el = field.current;
      if (el) {
        el.focus();
        el.setSelectionRange(el.value.length, el.value.length);
      }
      useCurrentDocStore.getState().clearTitleFocus();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusTitle, editable]);

  const leave = async (value: string) => {
    const trimmed = value.trim();
    if (draftMode) {
      props.onTitleCommit?.(trimmed);
      return;
    }
    if (!onRename) return;
    if (trimmed === "" || trimmed === title) {
      setText(title);
      return;
    }
    try {
      await onRename(trimmed);
    } catch {
      setText(title);
    }
  };

  const parts = (folderPath ?? "").split("/").filter(Boolean);
  const showMeta = !!createdAt || !!updatedAt || wordCount !== undefined;
  return (
    <div className="doc-header">
      {draftMode ? (
        <div className="doc-header-picker">{props.folderPicker}</div>
      ) : (
        parts.length > 0 && (
          <div className="doc-header-breadcrumb" title={folderPath}>
            {parts.map((p, i) => (
              <span key={i}>
                {i > 0 && <span className="doc-header-sep">/</span>}
                {p}
              </span>
            ))}
          </div>
        )
      )}
      <textarea
        ref={field}
        className="doc-header-title"
        rows={1}
        value={text}
        readOnly={!editable}
        placeholder={draftMode ? "未命名" : undefined}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            e.currentTarget.blur();
          } else if (e.key === "Escape") {
            restoring.current = true;
            setText(title);
            e.currentTarget.blur();
          }
        }}
        onBlur={(e) => {
          const value = restoring.current ? title : e.currentTarget.value;
          restoring.current = false;
          void leave(value);
        }}
      />
      {draftMode && props.inlineError && <div className="doc-header-error">{props.inlineError}</div>}
      {showMeta && (
        <div className="doc-header-meta">
          {!!createdAt && (
            <span>
              {createdIcon} 创建于 {formatDateTime(createdAt)}
            </span>
          )}
          {!!updatedAt && (
            <span>
              {updatedIcon} 更新于 {formatDateTime(updatedAt)}
            </span>
          )}
          {wordCount !== undefined && (
            <span>
              {wordsIcon} {wordCount} 字
            </span>
          )}
        </div>
      )}
    </div>
  );
}
