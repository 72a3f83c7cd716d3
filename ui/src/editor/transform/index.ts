export type { Edit } from "./runs";
export { runOf } from "./runs";
export { insertText, deleteSelection, deleteBackward, deleteForward, deleteToLineStart } from "./textOps";
export {
  breakAtCaret,
  splitBlock,
  splitDescription,
  toggleMark,
  indentListItem,
  outdentListItem,
  paragraphToDescription,
  descriptionToParagraph,
  selectedText,
} from "./structureOps";
export {
  type TableCommand,
  DEFAULT_COLUMN_WIDTH,
  assertTable,
  insertTableRow,
  insertTableColumn,
  deleteTableRow,
  deleteTableColumn,
  setTableColumnWidths,
  deleteBlock,
  applyTableCommand,
} from "./tableOps";
export { type RuleResult, applyBlockInputRule, applyInlineInputRule } from "./inputRules";
export { editLinkInDoc } from "./linkOps";
