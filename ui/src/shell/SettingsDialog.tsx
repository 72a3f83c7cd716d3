import { useEffect } from "react";

// The settings dialog's frame; its categories come with the settings screens.
export function SettingsDialog({ category, onClose }: { category: string | null; onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="settings-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="settings-dialog" role="dialog" data-category={category ?? ""}>
        <button className="settings-close" title="关闭" onMouseDown={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}
