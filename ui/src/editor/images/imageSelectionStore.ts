// Which image block is selected, and which image the lightbox shows.

import { create } from "zustand";

export interface LightboxImage {
  readonly src: string;
  readonly alt: string;
}

interface ImageSelectionState {
  selectedIndex: number | null;
  lightbox: LightboxImage | null;
  select(index: number): void;
  clear(): void;
  openLightbox(src: string, alt: string): void;
  closeLightbox(): void;
}

export const useImageSelectionStore = create<ImageSelectionState>()((set) => ({
  selectedIndex: null,
  lightbox: null,
  select: (index) => set({ selectedIndex: index }),
  clear: () => set({ selectedIndex: null }),
  openLightbox: (src, alt) => set({ lightbox: { src, alt } }),
  closeLightbox: () => set({ lightbox: null }),
}));
