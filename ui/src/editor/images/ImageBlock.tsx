// An image block: found in the wiki's root "_resources" folder first and beside
// the page second, selected with a press, resized by its corner handles,
// deleted with Backspace, opened full-window with a double click.

import { memo, useEffect, useRef } from "react";
import { isResourcePath, parentFolder, resolveImagePath } from "../dialect/passes";
import type { ImageBlock as ImageBlockModel } from "../model/types";
import { convertFileSrc } from "../../platform/bridge";
import { useCurrentDocStore } from "../../stores/currentDocStore";
import { useWikiTreeStore } from "../../stores/wikiTreeStore";
import { useImageSelectionStore } from "./imageSelectionStore";

export const MIN_IMAGE_WIDTH = 80;

type Corner = "tl" | "tr" | "bl" | "br";
const CORNERS: readonly Corner[] = ["tl", "tr", "bl", "br"];

/** The address to show, and the one to try once when it fails to load. */
export function imageSources(
  block: ImageBlockModel,
  pagePath: string | null,
  wikiDir: string | null,
  assetUrl: (path: string) => string,
): { src: string; fallback: string | null } {
  if (!isResourcePath(block.alt) || !pagePath || !wikiDir) return { src: block.src, fallback: null };
  const { root, sibling } = resolveImagePath(block.alt, parentFolder(pagePath), wikiDir);
  return { src: assetUrl(root), fallback: sibling === root ? null : assetUrl(sibling) };
}

/** The width a corner drag gives: left handles grow leftwards. */
export function resizedWidth(corner: Corner, startWidth: number, startX: number, x: number): number {
  const moved = corner === "tl" || corner === "bl" ? startX - x : x - startX;
  return Math.max(MIN_IMAGE_WIDTH, Math.round(startWidth + moved));
}

export const ImageBlock = memo(function ImageBlock(props: {
  block: ImageBlockModel;
  index: number;
  onResize: (index: number, width: number) => void;
  onDelete: (index: number) => void;
  onInsertBelow: (index: number) => void;
}) {
  const { block, index, onResize, onDelete, onInsertBelow } = props;
  const pagePath = useCurrentDocStore((s) => s.currentPath);
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  const selected = useImageSelectionStore((s) => s.selectedIndex === index);
  const img = useRef<HTMLImageElement>(null);
  const { src, fallback } = imageSources(block, pagePath, wikiDir, convertFileSrc);

  useEffect(() => {
    if (!selected) return;
    const { clear } = useImageSelectionStore.getState();
    const press = (e: MouseEvent) => {
      if (!(e.target instanceof Element && e.target.closest(".md-image"))) clear();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Backspace" || e.key === "Delete") {
        e.preventDefault();
        clear();
        onDelete(index);
      } else if (e.key === "Enter") {
        e.preventDefault();
        clear();
        onInsertBelow(index);
      }
    };
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key, true);
    };
  }, [selected, index, onDelete, onInsertBelow]);

  const onError = () => {
    const el = img.current;
    if (!el || !fallback || el.dataset.fellBack) return;
    el.dataset.fellBack = "1";
    el.src = fallback;
  };

  const startResize = (e: React.MouseEvent, corner: Corner) => {
    const el = img.current;
    if (!el) return;
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startWidth = el.getBoundingClientRect().width;
    const move = (ev: MouseEvent) => {
      el.style.width = `${resizedWidth(corner, startWidth, startX, ev.clientX)}px`;
    };
    const up = (ev: MouseEvent) => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      onResize(index, resizedWidth(corner, startWidth, startX, ev.clientX));
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  };

  return (
    <div className={"md-image" + (selected ? " md-image-selected" : "")} data-block-index={index} contentEditable={false}>
      <div className="md-image-resizable">
        <img
          ref={img}
          className="md-image-img"
          src={src}
          alt={block.alt}
          draggable={false}
          style={block.width ? { width: `${block.width}px` } : undefined}
          onError={onError}
          onMouseDown={(e) => {
            e.preventDefault();
            e.stopPropagation();
            useImageSelectionStore.getState().select(index);
          }}
          onDoubleClick={() => useImageSelectionStore.getState().openLightbox(block.src, block.alt)}
        />
        <div className="md-image-border-hover" />
        {selected ? (
          <>
            <div className="md-image-border" />
            {CORNERS.map((c) => (
              <div key={c} className={`md-image-handle md-image-handle-${c}`} onMouseDown={(e) => startResize(e, c)} />
            ))}
          </>
        ) : null}
      </div>
    </div>
  );
});
