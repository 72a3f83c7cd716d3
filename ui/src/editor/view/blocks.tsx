// Views of the text blocks: paragraphs, headings, lists, to-dos, quotes and
// dividers. They show a block and report through callbacks; they never change
// the document.

import { memo } from "react";
import type { Block, BlockquoteBlock, HeadingBlock, ListBlock, ListItem, ParagraphBlock, TodoBlock } from "../model/types";
import { DESCRIPTION_MARKER } from "../model/types";
import { listKeys } from "./blockKey";
import { InlineView, type WikilinkClick } from "./InlineView";
import { pathAttribute } from "./mapping";

export const ParagraphBlockView = memo(function ParagraphBlockView(props: { block: ParagraphBlock; index: number; onWikilinkClick: WikilinkClick }) {
  return (
    <p className="md-paragraph" data-block-index={props.index}>
      <InlineView nodes={props.block.children} onWikilinkClick={props.onWikilinkClick} />
    </p>
  );
});

export const HeadingBlockView = memo(function HeadingBlockView(props: { block: HeadingBlock; index: number; onWikilinkClick: WikilinkClick }) {
  const level = Math.min(6, Math.max(1, props.block.level));
  const Tag = `h${level}` as "h1";
  return (
    <Tag className={`md-heading md-h${level}`} data-block-index={props.index}>
      <InlineView nodes={props.block.children} onWikilinkClick={props.onWikilinkClick} />
    </Tag>
  );
});

interface ItemProps {
  item: ListItem;
  blockIndex: number;
  path: readonly number[];
  onWikilinkClick: WikilinkClick;
}

const samePath = (a: ItemProps, b: ItemProps) =>
  a.item === b.item && a.blockIndex === b.blockIndex && a.onWikilinkClick === b.onWikilinkClick && a.path.join(".") === b.path.join(".");

export const ListItemView = memo(function ListItemView({ item, blockIndex, path, onWikilinkClick }: ItemProps) {
  const descriptions = item.descriptions ?? [];
  const keys = listKeys(descriptions);
  return (
    <li className="md-list-item" data-path={pathAttribute(blockIndex, path)}>
      <InlineView nodes={item.children} onWikilinkClick={onWikilinkClick} />
      {descriptions.map((d, k) => (
        <p key={keys[k]} className="md-list-item-desc" data-path={pathAttribute(blockIndex, [...path, DESCRIPTION_MARKER, k])}>
          <InlineView nodes={d.children} onWikilinkClick={onWikilinkClick} />
        </p>
      ))}
      {item.sublist && item.sublist.items.length > 0 ? (
        <NestedList block={item.sublist} blockIndex={blockIndex} parentPath={path} onWikilinkClick={onWikilinkClick} />
      ) : null}
    </li>
  );
}, samePath);

function listItems(block: ListBlock, blockIndex: number, parentPath: readonly number[], onWikilinkClick: WikilinkClick) {
  const keys = listKeys(block.items);
  return block.items.map((item, i) => (
    <ListItemView key={keys[i]} item={item} blockIndex={blockIndex} path={[...parentPath, i]} onWikilinkClick={onWikilinkClick} />
  ));
}

export function NestedList(props: { block: ListBlock; blockIndex: number; parentPath: readonly number[]; onWikilinkClick: WikilinkClick }) {
  const Tag = props.block.ordered ? "ol" : "ul";
  return <Tag className="md-list">{listItems(props.block, props.blockIndex, props.parentPath, props.onWikilinkClick)}</Tag>;
}

export const ListBlockView = memo(function ListBlockView(props: { block: ListBlock; index: number; onWikilinkClick: WikilinkClick }) {
  const Tag = props.block.ordered ? "ol" : "ul";
  return (
    <Tag className="md-list" data-block-index={props.index}>
      {listItems(props.block, props.index, [], props.onWikilinkClick)}
    </Tag>
  );
});

export const TodoBlockView = memo(function TodoBlockView(props: {
  block: TodoBlock;
  index: number;
  onToggle: (index: number) => void;
  onWikilinkClick: WikilinkClick;
}) {
  return (
    <div className="md-todo" data-block-index={props.index}>
      <label className="md-todo-box" contentEditable={false} onClick={(e) => e.stopPropagation()}>
        <input
          type="checkbox"
          className="md-todo-checkbox"
          checked={props.block.checked}
          readOnly
          contentEditable={false}
          onMouseDown={(e) => {
            e.preventDefault();
            props.onToggle(props.index);
          }}
        />
      </label>
      <span className="md-todo-content">
        <InlineView nodes={props.block.children} onWikilinkClick={props.onWikilinkClick} />
      </span>
    </div>
  );
});

export const DividerBlockView = memo(function DividerBlockView({ index }: { index: number }) {
  return (
    <div className="md-divider-wrap" data-block-index={index} contentEditable={false}>
      <hr className="md-divider" />
    </div>
  );
});

/**
 * A quote's paragraphs carry their own paths. Any other child is drawn as a
 * block with the quote's index inside an opaque wrapper with the child's path:
 * a caret in it names that child, never one of the quote's paragraphs.
 */
export const QuoteBlockView = memo(function QuoteBlockView(props: {
  block: BlockquoteBlock;
  index: number;
  onWikilinkClick: WikilinkClick;
  onToggleTodo: (index: number) => void;
  renderChild: (child: Block, index: number) => React.ReactNode;
}) {
  const keys = listKeys(props.block.children);
  return (
    <blockquote className="md-blockquote" data-block-index={props.index}>
      {props.block.children.map((child, c) =>
        child.type === "paragraph" ? (
          <p key={keys[c]} className="md-paragraph" data-path={pathAttribute(props.index, [c])}>
            <InlineView nodes={child.children} onWikilinkClick={props.onWikilinkClick} />
          </p>
        ) : (
          <div key={keys[c]} className="md-quote-child" data-opaque="" data-path={pathAttribute(props.index, [c])}>
            {props.renderChild(child, props.index)}
          </div>
        ),
      )}
    </blockquote>
  );
});
