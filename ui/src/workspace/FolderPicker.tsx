import { useEffect, useRef, useState } from "react";
import type { TreeNode } from "../commands/types";
import { useWikiTreeStore } from "../stores/wikiTreeStore";

// Every folder of the tree, depth first, relative to the wiki folder; "_resources" and
// everything under it left out.
export function folderOptions(tree: TreeNode[]): string[] {
  const out: string[] = [];
  const walk = (nodes: TreeNode[], prefix: string) => {
    for (const n of nodes) {
      if (!n.is_dir || n.name === "_resources") continue;
      const rel = prefix ? `${prefix}/${n.name}` : n.name;
      out.push(rel);
      walk(n.children ?? [], rel);
    }
  };
  walk(tree, "");
  return out;
}

export function FolderPicker({ value, onSelect }: { value?: string | null; onSelect: (folder: string) => void }) {
  const tree = useWikiTreeStore((s) => s.pageTree);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  const label = value == null ? "选择目录 ▼" : value === "" ? "根目录" : value;
  const choose = (folder: string) => (e: React.MouseEvent) => {
    e.preventDefault();
    setOpen(false);
    onSelect(folder);
  };
  return (
    <div className="folder-picker" ref={root}>
      <button
        className="folder-picker-button"
        onMouseDown={(e) => {
          e.preventDefault();
          setOpen(!open);
        }}
      >
        {label}
      </button>
      {open && (
        <div className="folder-picker-list">
          <div className="folder-picker-option" onMouseDown={choose("")}>
            根目录
          </div>
          {folderOptions(tree).map((f) => (
            <div key={f} className="folder-picker-option" onMouseDown={choose(f)}>
              {f}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
