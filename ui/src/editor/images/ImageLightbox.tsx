// The full-window view of an image: wheel to zoom, drag to move, double click
// to reset, Escape or a press on the backdrop to close.

import { useEffect, useRef, useState } from "react";
import { useImageSelectionStore } from "./imageSelectionStore";

const MIN_SCALE = 0.25;
const MAX_SCALE = 10;
const DOUBLE_TAP_MS = 350;

const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** One wheel step: up zooms in by 0.1, down out by 0.1, rounded to two decimals. */
export function wheelScale(scale: number, deltaY: number): number {
  return Math.round(clampScale(scale + (deltaY > 0 ? -0.1 : 0.1)) * 100) / 100;
}

export function ImageLightbox() {
  const lightbox = useImageSelectionStore((s) => s.lightbox);
  const close = useImageSelectionStore((s) => s.closeLightbox);
  const [scale, setScale] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const touches = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<number | null>(null);
  const lastTap = useRef(0);

  useEffect(() => {
    setScale(1);
    setOffset({ x: 0, y: 0 });
  }, [lightbox]);

  useEffect(() => {
    if (!lightbox) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (d) setOffset({ x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y });
    };
    const up = () => {
      drag.current = null;
      setDragging(false);
    };
    window.addEventListener("keydown", key);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [lightbox, close]);

  if (!lightbox) return null;

  const reset = () => {
    setScale(1);
    setOffset({ x: 0, y: 0 });
  };

  const onPointerDown = (e: React.PointerEvent<HTMLImageElement>) => {
    e.stopPropagation();
    if (e.pointerType === "mouse") {
      if (e.button !== 0) return;
      drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
      setDragging(true);
      return;
    }
    touches.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a nicety.
    }
  };

  const onPointerMove = (e: React.PointerEvent<HTMLImageElement>) => {
    if (e.pointerType === "mouse" || !touches.current.has(e.pointerId)) return;
    const before = touches.current.get(e.pointerId)!;
    touches.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    const points = [...touches.current.values()];
    if (points.length >= 2) {
      const d = Math.hypot(points[0]!.x - points[1]!.x, points[0]!.y - points[1]!.y);
      if (pinch.current && pinch.current > 0) setScale((s) => Math.round(clampScale((s * d) / pinch.current!) * 1000) / 1000);
      pinch.current = d;
    } else if (scale > 1) {
      setOffset((o) => ({ x: o.x + e.clientX - before.x, y: o.y + e.clientY - before.y }));
    }
  };

  const onPointerUp = (e: React.PointerEvent<HTMLImageElement>) => {
    if (e.pointerType === "mouse") return;
    touches.current.delete(e.pointerId);
    if (touches.current.size < 2) pinch.current = null;
    if (touches.current.size === 0) {
      const now = Date.now();
      if (now - lastTap.current <= DOUBLE_TAP_MS) reset();
      else lastTap.current = now;
    }
  };

  return (
    <div
      className="image-lightbox-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
      onWheel={(e) => setScale((s) => wheelScale(s, e.deltaY))}
    >
      <img
        className="image-lightbox-img"
        src={lightbox.src}
        alt={lightbox.alt}
        draggable={false}
        style={{
          transform: `translate(${offset.x}px, ${offset.y}px) scale(${scale})`,
          cursor: dragging ? "grabbing" : scale > 1 ? "grab" : "default",
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onDoubleClick={reset}
      />
      <div className="image-lightbox-hint">{Math.round(scale * 100)}% · 滚轮缩放 · 双击还原 · ESC 或点背景关闭</div>
    </div>
  );
}
