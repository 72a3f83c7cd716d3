import { create } from "zustand";

interface CurrentDocState {
  currentPath: string | null;
  content: string;
  isDirty: boolean;
  shouldFocus: boolean;
  isLoading: boolean;
  reloadNonce: number;
  focusTitle: boolean;
  setCurrentPath(path: string | null, focus?: boolean): void;
  updatePath(path: string): void;
  setContent(text: string): void;
  setContentClean(text: string): void;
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

  setCurrentPath(path, focus = false) {
    set({ currentPath: path, content: "", isDirty: false, isLoading: false, shouldFocus: focus });
  },
  updatePath(path) {
    set({ currentPath: path });
  },
  setContent(text) {
    if (text === get().content) return;
    set({ content: text, isDirty: true });
  },
  setContentClean(text) {
    set((s) => ({ content: text, isDirty: false, reloadNonce: s.reloadNonce + 1 }));
  },
  markClean() {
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
    if (get().currentPath === oldPath) set({ currentPath: newPath });
  },
}));
