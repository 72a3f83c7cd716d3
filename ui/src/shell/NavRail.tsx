import { FolderTree, MessageCircle, Search, Settings } from "lucide-react";

export type View = "search" | "wiki" | "ask";

const ICON = { size: 18, strokeWidth: 2.5, strokeLinecap: "round", strokeLinejoin: "round" } as const;
const ITEMS: [View, string, typeof Search][] = [
  ["search", "Search", Search],
  ["wiki", "Wiki tree", FolderTree],
  ["ask", "Ask Wiki", MessageCircle],
];

export function NavRail(props: { activeView: View; onNavigate: (v: View) => void; onOpenSettings: () => void }) {
  return (
    <nav className="rail">
      {ITEMS.map(([view, tooltip, Icon]) => (
        <button
          key={view}
          className={`rail-button${props.activeView === view ? " active" : ""}`}
          title={tooltip}
          data-view={view}
          onMouseDown={() => props.onNavigate(view)}
        >
          <Icon {...ICON} />
        </button>
      ))}
      <div className="rail-gap" />
      <button className="rail-button" title="Settings" data-view="settings" onMouseDown={props.onOpenSettings}>
        <Settings {...ICON} />
      </button>
    </nav>
  );
}
