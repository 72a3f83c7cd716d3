import { useEffect } from "react";

export interface ActionSheetItem {
  label: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}

export interface ActionSheetProps {
  open: boolean;
  onClose: () => void;
  items: ActionSheetItem[];
  title?: string;
}

// A bottom sheet of actions; it stays open until an action or "取消" closes it.
export function ActionSheet({ open, onClose, items, title }: ActionSheetProps) {
  useEffect(() => {
    if (!open) return;
    const before = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = before;
    };
  }, [open]);
  if (!open) return null;
  return (
    <div className="action-sheet-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="action-sheet">
        {title && <div className="action-sheet-title">{title}</div>}
        {items.map((item) => (
          <div
            key={item.label}
            className={`action-sheet-item${item.danger ? " danger" : ""}${item.disabled ? " disabled" : ""}`}
            onMouseDown={(e) => {
              e.preventDefault();
              if (!item.disabled) item.onClick();
            }}
          >
            {item.label}
          </div>
        ))}
        <div className="action-sheet-cancel" onMouseDown={onClose}>
          取消
        </div>
      </div>
    </div>
  );
}
