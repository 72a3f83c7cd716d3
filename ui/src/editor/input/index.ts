export {
  type BeforeInputEventLike,
  type KeyEventLike,
  type PasteEventLike,
  type ClipboardLike,
  type EditorContext,
  handleBeforeInput,
  handleEditorKeyDown,
  handlePaste,
  handleCompositionEnd,
  looksLikeMarkdown,
  typeText,
} from "./handlers";
