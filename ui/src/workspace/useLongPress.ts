import { useCallback, useEffect, useRef } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";

// Recognises a touch held still; mouse and pen presses never fire.
export function useLongPress(
  callback: (e: ReactPointerEvent) => void,
  options: { delayMs?: number; moveThresholdPx?: number } = {},
) {
  const { delayMs = 500, moveThresholdPx = 10 } = options;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef({ x: 0, y: 0 });
  const fired = useRef(false);
  const cb = useRef(callback);
  cb.current = callback;

  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  useEffect(() => cancel, [cancel]);

  const onPointerDown = useCallback(
    (e: ReactPointerEvent) => {
      if (e.pointerType !== "touch") return;
      fired.current = false;
      start.current = { x: e.clientX, y: e.clientY };
      cancel();
      e.persist?.();
      timer.current = setTimeout(() => {
        timer.current = null;
        fired.current = true;
        cb.current(e);
      }, delayMs);
    },
    [cancel, delayMs],
  );
  const onPointerMove = useCallback(
    (e: ReactPointerEvent) => {
      if (e.pointerType !== "touch" || !timer.current) return;
      const dx = Math.abs(e.clientX - start.current.x);
      const dy = Math.abs(e.clientY - start.current.y);
      if (dx > moveThresholdPx || dy > moveThresholdPx) cancel();
    },
    [cancel, moveThresholdPx],
  );

  return {
    handlers: { onPointerDown, onPointerMove, onPointerUp: cancel, onPointerCancel: cancel },
    didLongPress: () => fired.current,
    resetLongPress: () => {
      fired.current = false;
    },
  };
}
