// WebKit lays out a change from the nearest element that clips its overflow and whose width and
// height are both set (not auto, and the height not a percentage): the edit's layout and repaint
// stop there. Without such an element every keystroke is laid out and repainted from the window
// down, several times the cost of the edit itself under a software renderer. CSS containment
// would stop it too, but it would also make the container the frame of the menus inside it that
// are fixed to the window. So the scrolling container takes its row's height in pixels (its
// width is set in the stylesheet and its flex share decides the width it gets).

import { useLayoutEffect, type RefObject } from "react";

/** Keeps the element's height equal to its parent's, in pixels. */
export function useLayoutBoundary(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const box = ref.current;
    const row = box?.parentElement;
    if (!box || !row || typeof ResizeObserver !== "function") return;
    const fit = () => {
      box.style.height = `${row.clientHeight}px`;
    };
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(row);
    return () => {
      observer.disconnect();
      box.style.height = "";
    };
  }, [ref]);
}
