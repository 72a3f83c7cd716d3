import { useEffect } from "react";

export interface MenuItem {
  label: string;
  action: () => void;
  danger?: boolean;
}

// A small menu at the pointer; any mouse-down outside it or Escape closes it.
export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose: () => void }) {
  useEffect(() => {
    const down = () => onClose();
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    // Listening starts after the press that opened the menu has finished bubbling.
    const t = setTimeout(() => document.addEventListener("mousedown", down));
    document.addEventListener("keydown", key);
    return () => {
      clearTimeout(t);
      document.removeEventListener("mousedown", down);
      document.removeEventListener("keydown", key);
    };
  }, [onClose]);
  return (
    <div className="ctx-menu" style={{ left: x, top: y }} onMouseDown={(e) => e.stopPropagation()}>
      {items.map((item) => (
        <div
          key={item.label}
          className={`ctx-menu-item${item.danger ? " danger" : ""}`}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            onClose();
            item.action();
          }}
        >
          {item.label}
        </div>
      ))}
    </div>
  );
}

// The page menu of the tree and the page list, in its fixed order.
export function pageMenuItems(a: {
  open: () => void;
  openInNewTab: () => void;
  rename: () => void;
  copy: () => void;
  ask: () => void;
  reveal: () => void;
  remove: () => void;
}): MenuItem[] {
  return [
    { label: "打开", action: a.open },
    { label: "在新标签页打开", action: a.openInNewTab },
    { label: "重命名", action: a.rename },
    { label: "复制", action: a.copy },
    { label: "针对本文提问", action: a.ask },
    { label: "在 Finder 中显示", action: a.reveal },
    { label: "删除", action: a.remove, danger: true },
  ];
}
