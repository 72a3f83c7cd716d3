// What views outside the editor's surface (the find bar, the outline) may ask of it. A long
// page draws only the runs of blocks near the view, so the page's elements are not the whole
// page: matches are counted in the document, and a block is drawn before anything points at it.

export interface Found {
  /** Matches in the whole page. */
  count: number;
  /** The matches in the runs drawn, `current` among them. */
  ranges: Range[];
  /** The match asked for, drawn; null when there is none. */
  current: Range | null;
}

export interface SurfaceHandle {
  /** Finds `query` in the page, drawing the run of its match at `index` (or the last). */
  find(query: string, index: number): Found;
  /** Draws the run of top-level block `index` at once (it stays drawn until the next call). */
  revealBlock(index: number): void;
}

const handles = new WeakMap<Element, SurfaceHandle>();

export function registerSurface(root: Element, handle: SurfaceHandle): () => void {
  handles.set(root, handle);
  return () => {
    if (handles.get(root) === handle) handles.delete(root);
  };
}

export function surfaceHandle(root: Element | null): SurfaceHandle | null {
  return (root && handles.get(root)) ?? null;
}
