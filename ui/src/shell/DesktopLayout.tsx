import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useLlmTokenListener } from "../ask/llmTokenListener";
import { useAskStore } from "../stores/askStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { applyTheme, normalizeTheme } from "../platform/theme";
import { initSync, syncAll } from "../sync/services";
import { DocumentPane } from "../workspace/DocumentPane";
import { PageListPanel } from "../workspace/PageListPanel";
import { TabStrip } from "../workspace/TabStrip";
import { WikiTreePanel } from "../workspace/WikiTreePanel";
import { NavRail, type View } from "./NavRail";
import { Onboarding } from "./Onboarding";

// Chunks of their own, fetched when first shown: the start parses neither.
const AskPanel = lazy(() => import("../ask/AskPanel").then((m) => ({ default: m.AskPanel })));
const SettingsModal = lazy(() => import("../settings/SettingsModal").then((m) => ({ default: m.SettingsModal })));

export const PANEL_MIN = 160;
export const PANEL_MAX = 480;
export const PANEL_DEFAULT = 240;

export function clampPanelWidth(w: number): number {
  return Math.min(PANEL_MAX, Math.max(PANEL_MIN, Math.round(w)));
}

async function boot(setWidth: (w: number) => void) {
  await useSettingsStore.getState().load();
  // Start-up marks, read by the workspace benchmark.
  performance.mark?.("fw-settings-loaded");
  const settings = useSettingsStore.getState().settings;
  if (!settings) return;
  if (settings.wiki_dir) {
    useWikiTreeStore
      .getState()
      .setWikiDir(settings.wiki_dir)
      .catch((e) => console.error("open wiki folder failed", e));
  }
  applyTheme(normalizeTheme(settings.theme));
  if (settings.panel_width) setWidth(settings.panel_width);
}

function useGlobalShortcuts() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey)) return;
      if (e.key === "w") {
        e.preventDefault();
        const { tabs, activeTabId, requestClose } = useTabsStore.getState();
        if (tabs.length === 1 && !tabs[0].path) return;
        void requestClose(activeTabId);
      } else if (e.key === "r" || e.key === "R") {
        e.preventDefault();
        syncAll().catch((err) => console.error("[sync] ⌘R syncNow failed", err));
      }
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") {
        syncAll().catch((err) => console.error("[sync] foreground syncNow failed", err));
      }
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
}

function useSyncForWiki() {
  const wikiDir = useWikiTreeStore((s) => s.wikiDir);
  useEffect(() => {
    if (!wikiDir) return;
    initSync({ wikiDir })
      .then(() => syncAll())
      .catch((e) => console.error("[sync] init/syncNow failed", e));
  }, [wikiDir]);
}

// The side panel's resize: the width follows the pointer; only the release saves.
function usePanelResize(width: number, setWidth: (w: number) => void) {
  const drag = useRef({ on: false, startX: 0, startWidth: PANEL_DEFAULT });
  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (drag.current.on) setWidth(clampPanelWidth(drag.current.startWidth + e.clientX - drag.current.startX));
    };
    const up = (e: MouseEvent) => {
      if (!drag.current.on) return;
      drag.current.on = false;
      document.body.style.userSelect = "";
      document.body.style.cursor = "";
      const final = clampPanelWidth(drag.current.startWidth + e.clientX - drag.current.startX);
      setWidth(final);
      const { settings, save } = useSettingsStore.getState();
      if (settings) save({ ...settings, panel_width: final }).catch((err) => console.error("save panel width", err));
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
  }, [setWidth]);
  return (e: React.MouseEvent) => {
    drag.current = { on: true, startX: e.clientX, startWidth: width };
    document.body.style.userSelect = "none";
    document.body.style.cursor = "col-resize";
  };
}

export function DesktopLayout() {
  const settings = useSettingsStore((s) => s.settings);
  const settingsRequest = useSettingsStore((s) => s.requestNavigateToSettings);
  const askRequest = useAskStore((s) => s.requestNavigateToAsk);
  const [view, setView] = useState<View>("search");
  const [width, setWidthState] = useState(PANEL_DEFAULT);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [category, setCategory] = useState<string | null>(null);
  const setWidth = useCallback((w: number) => setWidthState(w), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  useEffect(() => {
    boot(setWidth).catch((e) => console.error("settings load failed", e));
  }, [setWidth]);
  useGlobalShortcuts();
  useLlmTokenListener();
  useSyncForWiki();
  const startResize = usePanelResize(width, setWidth);

  useEffect(() => {
    if (askRequest > 0) setView("ask");
  }, [askRequest]);
  useEffect(() => {
    if (settingsRequest === 0) return;
    setCategory(useSettingsStore.getState().requestedSettingsCategory);
    setSettingsOpen(true);
  }, [settingsRequest]);

  if (!settings) return null;
  if (!settings.onboarded || !settings.wiki_dir) return <Onboarding />;
  return (
    <div className="layout">
      <NavRail
        activeView={view}
        onNavigate={setView}
        onOpenSettings={() => {
          setCategory(null);
          setSettingsOpen(true);
        }}
      />
      <aside className="side-panel" style={{ width }}>
        {view === "wiki" && <WikiTreePanel />}
        {view === "search" && <PageListPanel />}
        {view === "ask" && (
          <Suspense fallback={null}>
            <AskPanel />
          </Suspense>
        )}
        <div className="resize-handle" onMouseDown={startResize} />
      </aside>
      <main className="main-column">
        <TabStrip />
        <DocumentPane />
      </main>
      {settingsOpen && (
        <Suspense fallback={null}>
          <SettingsModal initialCategory={category} onClose={closeSettings} />
        </Suspense>
      )}
    </div>
  );
}
