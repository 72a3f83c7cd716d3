export {
  type EditorState,
  type EditorAction,
  type History,
  type HistoryEntry,
  HISTORY_LIMIT,
  initialEditorState,
  editorReducer,
  mergeAdjacentLists,
} from "./reducer";
