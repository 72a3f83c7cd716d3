// The records of the block editor's document. Every record is immutable: an edit
// builds new records for what it changes and hands over the rest as the same
// objects, so views can tell a changed block from an unchanged one by identity.

export type Mark = "bold" | "italic" | "strikethrough" | "code" | "underline";

export const MARKS: readonly Mark[] = ["bold", "italic", "strikethrough", "code", "underline"];

export interface TextNode {
  readonly type: "text";
  readonly text: string;
  /** Mark names without repeats, in the order they were applied (innermost first). */
  readonly marks: readonly Mark[];
}

export interface WikilinkNode {
  readonly type: "wikilink";
  readonly target: string;
  readonly alias?: string;
}

export interface LinkNode {
  readonly type: "link";
  readonly url: string;
  readonly children: readonly TextNode[];
}

export type InlineNode = TextNode | WikilinkNode | LinkNode;

/** A run of inline nodes. Never empty once an operation has touched it. */
export type InlineRun = readonly InlineNode[];

export interface ParagraphBlock {
  readonly type: "paragraph";
  readonly children: InlineRun;
}

export interface HeadingBlock {
  readonly type: "heading";
  readonly level: number;
  readonly children: InlineRun;
}

export interface TodoBlock {
  readonly type: "todo";
  readonly checked: boolean;
  readonly children: InlineRun;
}

export interface ListItem {
  readonly type: "list-item";
  readonly children: InlineRun;
  /** Absent, or at least one paragraph. */
  readonly descriptions?: readonly ParagraphBlock[];
  readonly sublist?: ListBlock;
}

export interface ListBlock {
  readonly type: "list";
  readonly ordered: boolean;
  readonly items: readonly ListItem[];
  /** The first item's number in a numbered list; absent means 1. */
  readonly start?: number;
}

export interface BlockquoteBlock {
  readonly type: "blockquote";
  readonly children: readonly Block[];
}

export interface CodeBlock {
  readonly type: "code-block";
  readonly language: string;
  readonly code: string;
}

export type TableRow = readonly InlineRun[];

/** How a column's cells are aligned, as its separator cell says (":--", "--:", ":-:"); null for none. */
export type ColumnAlign = "left" | "center" | "right" | null;

export interface TableBlock {
  readonly type: "table";
  readonly headers: TableRow;
  readonly rows: readonly TableRow[];
  readonly columnWidths?: readonly number[];
  /** One entry per header cell; absent when no column has an alignment. */
  readonly alignments?: readonly ColumnAlign[];
}

export interface ImageBlock {
  readonly type: "image";
  readonly src: string;
  readonly alt: string;
  readonly width?: number;
}

export interface DividerBlock {
  readonly type: "divider";
}

export type TextBlock = ParagraphBlock | HeadingBlock | TodoBlock;

export type Block =
  | ParagraphBlock
  | HeadingBlock
  | TodoBlock
  | ListBlock
  | BlockquoteBlock
  | CodeBlock
  | TableBlock
  | ImageBlock
  | DividerBlock;

export interface EditorDoc {
  /** Never empty. */
  readonly blocks: readonly Block[];
}

/**
 * Names the inline run inside a block:
 * - text block: [];
 * - list: item indices down the sublists, then optionally DESCRIPTION_MARKER and a description index;
 * - table: [row, column], row HEADER_ROW for the header row;
 * - blockquote: [child index].
 */
export type Path = readonly number[];

export const DESCRIPTION_MARKER = -2;
export const HEADER_ROW = -1;

export interface EditorPosition {
  readonly blockIndex: number;
  readonly offset: number;
  readonly path: Path;
}

export interface EditorSelection {
  readonly anchor: EditorPosition;
  readonly focus: EditorPosition;
}
