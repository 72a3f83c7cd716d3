import { create } from "zustand";

// The part of the Ask panel's store that the workspace reaches: asking about one page
// switches the side panel to the Ask view with that page as its target.
interface AskState {
  requestNavigateToAsk: number;
  targetDocument: string | null;
  askAboutDocument(path: string): void;
}

export const useAskStore = create<AskState>()((set) => ({
  requestNavigateToAsk: 0,
  targetDocument: null,
  askAboutDocument(path) {
    set((s) => ({ targetDocument: path, requestNavigateToAsk: s.requestNavigateToAsk + 1 }));
  },
}));
