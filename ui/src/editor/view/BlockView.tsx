// Picks a block's view by its type and hands it only the callbacks it uses.

import { memo } from "react";
import { ImageBlock } from "../images/ImageBlock";
import type { Block } from "../model/types";
import type { TableCommand } from "../transform/tableOps";
import { ListBlockView, DividerBlockView, HeadingBlockView, ParagraphBlockView, QuoteBlockView, TodoBlockView } from "./blocks";
import { CodeBlockView, type CodePatch } from "./CodeBlockView";
import type { WikilinkClick } from "./InlineView";
import { TableBlock } from "./TableBlock";

export interface BlockCallbacks {
  onWikilinkClick: WikilinkClick;
  onToggleTodo: (index: number) => void;
  onImageResize: (index: number, width: number) => void;
  onDeleteBlock: (index: number) => void;
  onCodeChange: (index: number, patch: CodePatch) => void;
  onInsertBelow: (index: number) => void;
  onConvertToEmptyParagraph: (index: number) => void;
  onTableCommand: (command: TableCommand) => void;
}

export type BlockViewProps = { block: Block; index: number } & BlockCallbacks;

export const BlockView = memo(function BlockView(props: BlockViewProps) {
  const { block, index } = props;
  switch (block.type) {
    case "paragraph":
      return <ParagraphBlockView block={block} index={index} onWikilinkClick={props.onWikilinkClick} />;
    case "heading":
      return <HeadingBlockView block={block} index={index} onWikilinkClick={props.onWikilinkClick} />;
    case "list":
      return <ListBlockView block={block} index={index} onWikilinkClick={props.onWikilinkClick} />;
    case "todo":
      return <TodoBlockView block={block} index={index} onToggle={props.onToggleTodo} onWikilinkClick={props.onWikilinkClick} />;
    case "blockquote":
      return (
        <QuoteBlockView
          block={block}
          index={index}
          onWikilinkClick={props.onWikilinkClick}
          onToggleTodo={props.onToggleTodo}
          renderChild={(child, i) => <BlockView {...props} block={child} index={i} />}
        />
      );
    case "code-block":
      return <CodeBlockView block={block} index={index} onChange={props.onCodeChange} onEmptyBackspace={props.onConvertToEmptyParagraph} />;
    case "table":
      return <TableBlock block={block} index={index} onWikilinkClick={props.onWikilinkClick} onTableCommand={props.onTableCommand} />;
    case "image":
      return <ImageBlock block={block} index={index} onResize={props.onImageResize} onDelete={props.onDeleteBlock} onInsertBelow={props.onInsertBelow} />;
    case "divider":
      return <DividerBlockView index={index} />;
    default:
      return null;
  }
});
