// The list of block types that "/" opens at the caret.

import { useLayoutEffect, useRef, useState } from "react";
import { matchingItems, type SlashState } from "./slash";

export function SlashMenu(props: { state: SlashState; onSelect: (type: string) => void }) {
  const { state, onSelect } = props;
  const box = useRef<HTMLDivElement>(null);
  const items = state.visible ? matchingItems(state.query) : [];
  const [place, setPlace] = useState<{ top: number; maxHeight: number }>({ top: state.top, maxHeight: 320 });

  useLayoutEffect(() => {
    if (!state.visible || items.length === 0) return;
    const vv = window.visualViewport;
    const visible = (vv ? vv.height : window.innerHeight) - (vv ? vv.offsetTop : 0);
    const height = box.current?.offsetHeight ?? 0;
    const top = state.top + height + 8 > visible ? Math.max(8, state.top - height - 8 - 24) : state.top;
    setPlace({ top, maxHeight: Math.min(320, Math.max(80, visible - state.top - 8)) });
  }, [state.visible, state.top, items.length]);

  useLayoutEffect(() => {
    box.current?.querySelector(".md-slash-item-active")?.scrollIntoView?.({ block: "nearest" });
  }, [state.selectedIndex]);

  if (items.length === 0) return null;
  return (
    <div
      ref={box}
      className="md-slash-menu"
      style={{ top: place.top, left: state.left, maxHeight: place.maxHeight }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {items.map((item, i) => (
        <div
          key={item.type}
          className={"md-slash-item" + (i === state.selectedIndex ? " md-slash-item-active" : "")}
          onMouseDown={(e) => {
            e.preventDefault();
            onSelect(item.type);
          }}
        >
          <span className="md-slash-icon">{item.icon}</span>
          <span className="md-slash-text">
            <span className="md-slash-label">{item.label}</span>
            <span className="md-slash-desc">{item.desc}</span>
          </span>
        </div>
      ))}
    </div>
  );
}
