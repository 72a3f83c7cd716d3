export { MarkdownEditor, type MarkdownEditorProps } from "./MarkdownEditor";
export { FindReplaceBar, type FindReplaceBarProps } from "../find/FindReplaceBar";
