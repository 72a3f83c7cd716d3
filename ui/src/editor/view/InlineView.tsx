// Inline nodes of a run. The mapping to model positions reads
// `data-inline-atom` (a link or wikilink counts as one unit) and
// `data-inline-empty` (an empty text node shows a zero-width space but holds
// nothing).

import { memo, type ReactNode } from "react";
import type { InlineNode, InlineRun, Mark, TextNode } from "../model/types";

export type WikilinkClick = (target: string) => void;

const WIKILINK_SCHEME = "wikilink://";

function decodeTarget(encoded: string): string {
  try {
    return decodeURIComponent(encoded);
  } catch {
    return encoded;
  }
}

function wrapMark(mark: Mark, inner: ReactNode): ReactNode {
  switch (mark) {
    case "bold":
      return <strong>{inner}</strong>;
    case "italic":
      return <em>{inner}</em>;
    case "strikethrough":
      return <s>{inner}</s>;
    case "code":
      return <code className="md-inline-code">{inner}</code>;
    case "underline":
      return <u>{inner}</u>;
  }
}

function TextView({ node, index }: { node: TextNode; index: number }) {
  if (node.text === "") {
    return (
      <span data-inline-index={index} data-inline-empty="">
        {"\u200b"}
      </span>
    );
  }
  let content: ReactNode = node.text;
  for (const mark of node.marks) content = wrapMark(mark, content);
  return <span data-inline-index={index}>{content}</span>;
}

function WikilinkView({ index, label, target, onClick }: { index: number; label: ReactNode; target: string; onClick: WikilinkClick }) {
  return (
    <span
      className="md-wikilink"
      data-inline-index={index}
      data-inline-atom=""
      contentEditable={false}
      onMouseDown={(e) => {
        e.preventDefault();
        onClick(target);
      }}
    >
      {label}
    </span>
  );
}

function nodeView(node: InlineNode, i: number, onWikilinkClick: WikilinkClick): ReactNode {
  switch (node.type) {
    case "text":
      return <TextView key={i} node={node} index={i} />;
    case "wikilink":
      return <WikilinkView key={i} index={i} label={node.alias ? node.alias : node.target} target={node.target} onClick={onWikilinkClick} />;
    case "link": {
      const children = node.children.map((c, k) => <span key={k}>{c.text}</span>);
      if (node.url.startsWith(WIKILINK_SCHEME)) {
        const target = decodeTarget(node.url.slice(WIKILINK_SCHEME.length));
        return <WikilinkView key={i} index={i} label={children} target={target} onClick={onWikilinkClick} />;
      }
      return (
        <a
          key={i}
          className="md-link"
          href={node.url}
          data-inline-index={i}
          data-inline-atom=""
          contentEditable={false}
          onClick={(e) => e.preventDefault()}
        >
          {children}
        </a>
      );
    }
    default:
      return null;
  }
}

export const InlineView = memo(function InlineView({ nodes, onWikilinkClick }: { nodes: InlineRun; onWikilinkClick: WikilinkClick }) {
  return <>{nodes.map((n, i) => nodeView(n, i, onWikilinkClick))}</>;
});
