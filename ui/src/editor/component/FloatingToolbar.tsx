// Above a text selection: toggles the five marks over it.

import { useLayoutEffect, useRef, useState } from "react";
import { isCollapsed } from "../model/position";
import type { EditorDoc, EditorSelection, Mark } from "../model/types";
import type { EditorAction } from "../state/reducer";
import { toggleMark } from "../transform";

export const toolbarButtons: readonly { key: Mark; label: string; title: string }[] = [
  { key: "bold", label: "B", title: "Bold (⌘B)" },
  { key: "italic", label: "I", title: "Italic (⌘I)" },
  { key: "underline", label: "U", title: "Underline (⌘U)" },
  { key: "strikethrough", label: "S", title: "Strikethrough" },
  { key: "code", label: "</>", title: "Code (⌘E)" },
];

const coarsePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

export function FloatingToolbar(props: { doc: EditorDoc; selection: EditorSelection | null; dispatch: (a: EditorAction) => void }) {
  const { doc, selection, dispatch } = props;
  const bar = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);

  useLayoutEffect(() => {
    const sel = document.getSelection();
    if (!selection || isCollapsed(selection) || coarsePointer() || !sel || sel.isCollapsed || sel.rangeCount === 0) {
      setPos(null);
      return;
    }
    const rect = sel.getRangeAt(0).getBoundingClientRect();
    const width = bar.current?.offsetWidth ?? 0;
    setPos({ top: rect.top - 44, left: rect.left + rect.width / 2 - width / 2 });
  }, [selection]);

  if (!pos) return null;
  return (
    <div ref={bar} className="md-floating-toolbar" style={{ top: pos.top, left: pos.left }} onMouseDown={(e) => e.preventDefault()}>
      {toolbarButtons.map((b) => (
        <button
          key={b.key}
          type="button"
          tabIndex={-1}
          title={b.title}
          className={`md-toolbar-btn md-toolbar-${b.key}`}
          onMouseDown={(e) => {
            e.preventDefault();
            e.stopPropagation();
            if (!selection) return;
            const edit = toggleMark(doc, selection, b.key);
            dispatch({ type: "UPDATE", doc: edit.doc, selection: edit.selection });
          }}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}
