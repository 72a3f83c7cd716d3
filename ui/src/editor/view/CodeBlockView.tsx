// A code block: a language field, a copy button and a plain text area. Keys
// typed here are the field's own; the editor's key handling leaves them alone.

import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { CodeBlock } from "../model/types";

export type CodePatch = { code: string } | { language: string };

const COPIED_MS = 2000;

function fitHeight(area: HTMLTextAreaElement): void {
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
}

export const CodeBlockView = memo(function CodeBlockView(props: {
  block: CodeBlock;
  index: number;
  onChange: (index: number, patch: CodePatch) => void;
  onEmptyBackspace: (index: number) => void;
}) {
  const { block, index, onChange, onEmptyBackspace } = props;
  const area = useRef<HTMLTextAreaElement>(null);
  const [copied, setCopied] = useState(false);

  useLayoutEffect(() => {
    if (area.current) fitHeight(area.current);
  }, [block.code]);

  // A code block made empty (from the slash menu) takes the focus when it first shows.
  const startsEmpty = useRef(block.code === "");
  useEffect(() => {
    if (startsEmpty.current) area.current?.focus();
  }, []);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = () => {
    navigator.clipboard.writeText(block.code).then(
      () => setCopied(true),
      (e) => console.error("copy code failed:", e),
    );
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    if (e.key === "Backspace" && el.value === "") {
      e.preventDefault();
      onEmptyBackspace(index);
      return;
    }
    if (e.key === "Tab") {
      e.preventDefault();
      const { selectionStart: from, selectionEnd: to, value } = el;
      onChange(index, { code: value.slice(0, from) + "  " + value.slice(to) });
      requestAnimationFrame(() => el.setSelectionRange(from + 2, from + 2));
    }
  };

  return (
    <div className="md-code-block" data-block-index={index} contentEditable={false}>
      <div className="md-code-lang">
        <input
          className="md-code-lang-input md-codeblock-btn"
          value={block.language}
          placeholder="plaintext"
          spellCheck={false}
          onChange={(e) => onChange(index, { language: e.target.value })}
        />
        <button type="button" className="md-codeblock-btn md-code-copy" title="Copy code" onClick={copy}>
          {copied ? "✓" : "Copy"}
        </button>
      </div>
      <textarea
        ref={area}
        className="md-code-textarea"
        spellCheck={false}
        value={block.code}
        rows={1}
        onChange={(e) => onChange(index, { code: e.target.value })}
        onKeyDown={onKeyDown}
      />
    </div>
  );
});
