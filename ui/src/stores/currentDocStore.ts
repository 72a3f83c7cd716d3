import { create } from "zustand";

/** Reads the editor's page text when it is asked for. */
export type TextReader = () => string;

interface CurrentDocState {
  currentPath: string | null;
  /** The page text as last read; edits not yet read are held by `pendingRead` (see `pullText`). */
  content: string;
  isDirty: boolean;
  shouldFocus: boolean;
  isLoading: boolean;
  reloadNonce: number;
  focusTitle: boolean;
  /** Counts every change of the page text, read or not: a save marks the page clean only when
   * no change came after the text it wrote. */
  textVersion: number;
  pendingRead: TextReader | null;
  setCurrentPath(path: string | null, focus?: boolean): void;
  updatePath(path: string): void;
  /** An edit: its text, or a reader of it that is called only when something needs the text
   * (`pullText`), so that a keystroke costs no page text. */
  setContent(text: string | TextReader): void;
  /** The current page text, reading the edits not yet read. */
  pullText(): string;
  setContentClean(text: string): void;
  /** Text changed outside the editor (a replace): the editor reloads it, and the page stays
   * unsaved until that text is written. */
  replaceContent(text: string): void;
  markClean(): void;
  setLoading(on: boolean): void;
  clearShouldFocus(): void;
  requestTitleFocus(): void;
  clearTitleFocus(): void;
  remapPath(oldPath: string, newPath: string): void;
}

export const useCurrentDocStore = create<CurrentDocState>()((set, get) => ({
  currentPath: null,
  content: "",
  isDirty: false,
  shouldFocus: false,
  isLoading: false,
  reloadNonce: 0,
  focusTitle: false,
  textVersion: 0,
  pendingRead: null,

  setCurrentPath(path, focus = false) {
    set((s) => ({
      currentPath: path,
      content: "",
      isDirty: false,
      isLoading: false,
      shouldFocus: focus,
      pendingRead: null,
      textVersion: s.textVersion + 1,
    }));
  },
  // The editor reloads its text when the path changes: the edits it holds are read first.
  updatePath(path) {
    get().pullText();
    set({ currentPath: path });
  },
  setContent(text) {
    if (typeof text === "function") {
      set((s) => ({ isDirty: true, pendingRead: text, textVersion: s.textVersion + 1 }));
      return;
    }
    if (text === get().content && !get().pendingRead) return;
    set((s) => ({ content: text, isDirty: true, pendingRead: null, textVersion: s.textVersion + 1 }));
  },
  pullText() {
    const read = get().pendingRead;
    if (!read) return get().content;
    const text = read();
    set({ content: text, pendingRead: null });
    return text;
  },
  setContentClean(text) {
    set((s) => ({ content: text, isDirty: false, pendingRead: null, reloadNonce: s.reloadNonce + 1, textVersion: s.textVersion + 1 }));
  },
  replaceContent(text) {
    set((s) => ({ content: text, isDirty: true, pendingRead: null, reloadNonce: s.reloadNonce + 1, textVersion: s.textVersion + 1 }));
  },
  // An edit not read yet was written by no one.
  markClean() {
    if (get().pendingRead) return;
    set({ isDirty: false });
  },
  setLoading(on) {
    set({ isLoading: on });
  },
  clearShouldFocus() {
    set({ shouldFocus: false });
  },
  requestTitleFocus() {
    set({ focusTitle: true });
  },
  clearTitleFocus() {
    set({ focusTitle: false });
  },
  remapPath(oldPath, newPath) {
    if (get().currentPath === oldPath) get().updatePath(newPath);
  },
}));

/**
 * The open page's text for a write, and whether the page may be marked clean once the write
 * is done: only when nothing was typed since this text was read.
 */
export function textForSave(): { text: string; unchangedSince: () => boolean } {
  const doc = useCurrentDocStore.getState();
  const text = doc.pullText();
  const { currentPath, textVersion } = useCurrentDocStore.getState();
  return {
    text,
    unchangedSince: () => {
      const now = useCurrentDocStore.getState();
      return now.currentPath === currentPath && now.textVersion === textVersion;
    },
  };
}
