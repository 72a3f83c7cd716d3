// Under a pressed link: open it in the system browser, or edit its text and
// address.

import { useEffect, useRef, useState } from "react";

export interface LinkTarget {
  readonly rect: { top: number; bottom: number; left: number };
  readonly url: string;
  readonly text: string;
  readonly blockIndex: number;
}

const WIDTH = 360;
const EDGE = 8;
const GAP = 6;

/** The target a pressed link element makes. */
export function linkTarget(a: Element): LinkTarget {
  const block = a.closest("[data-block-index]");
  const index = block ? Number(block.getAttribute("data-block-index")) : -1;
  const r = a.getBoundingClientRect();
  return {
    rect: { top: r.top, bottom: r.bottom, left: r.left },
    url: a.getAttribute("href") ?? "",
    text: a.textContent ?? "",
    blockIndex: Number.isInteger(index) ? index : -1,
  };
}

export function popoverPosition(target: LinkTarget, windowWidth: number): { top: number; left: number } {
  return { top: target.rect.bottom + GAP, left: Math.min(Math.max(target.rect.left, EDGE), windowWidth - WIDTH - EDGE) };
}

export function LinkPopover(props: {
  target: LinkTarget | null;
  onClose: () => void;
  onOpen: (url: string) => void;
  onSave: (url: string, text: string) => void;
}) {
  const { target, onClose, onOpen, onSave } = props;
  const box = useRef<HTMLDivElement>(null);
  const [mode, setMode] = useState<"menu" | "edit">("menu");
  const [text, setText] = useState("");
  const [url, setUrl] = useState("");

  useEffect(() => {
    setMode("menu");
    setText(target?.text ?? "");
    setUrl(target?.url ?? "");
  }, [target]);

  useEffect(() => {
    if (!target) return;
    const press = (e: MouseEvent) => {
      if (!(e.target instanceof Node && box.current?.contains(e.target))) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    // Armed after the press that opened the popover.
    const t = setTimeout(() => {
      document.addEventListener("mousedown", press);
      document.addEventListener("keydown", key);
    }, 0);
    return () => {
      clearTimeout(t);
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key);
    };
  }, [target, onClose]);

  if (!target) return null;
  const pos = popoverPosition(target, window.innerWidth);
  const canSave = url.trim() !== "";
  const save = () => {
    if (canSave) onSave(url.trim(), text.trim());
  };
  const onFieldKey = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    }
  };

  return (
    <div ref={box} className="link-popover" style={{ top: pos.top, left: pos.left, width: WIDTH }} onMouseDown={(e) => e.stopPropagation()}>
      {mode === "menu" ? (
        <div className="link-popover-menu">
          <button
            type="button"
            className="link-popover-action"
            onMouseDown={(e) => {
              e.preventDefault();
              onOpen(target.url);
            }}
          >
            <span className="link-popover-ico">↗</span>
            <span className="link-popover-action-text">
              <span>在浏览器打开</span>
              <span className="link-popover-url">{target.url}</span>
            </span>
          </button>
          <button
            type="button"
            className="link-popover-action"
            onMouseDown={(e) => {
              e.preventDefault();
              setMode("edit");
            }}
          >
            <span className="link-popover-ico">✎</span>
            <span className="link-popover-action-text">
              <span>编辑链接</span>
            </span>
          </button>
        </div>
      ) : (
        <div className="link-popover-edit">
          <label className="link-popover-row">
            <span className="link-popover-label">文本</span>
            <input className="link-popover-input" autoFocus value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onFieldKey} />
          </label>
          <label className="link-popover-row">
            <span className="link-popover-label">链接</span>
            <input className="link-popover-input" value={url} onChange={(e) => setUrl(e.target.value)} onKeyDown={onFieldKey} />
          </label>
          <div className="link-popover-buttons">
            <button
              type="button"
              className="link-popover-confirm"
              disabled={!canSave}
              onMouseDown={(e) => {
                e.preventDefault();
                save();
              }}
            >
              确认
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
