// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, SAMPLE_SETTINGS as SETTINGS } from "../commands/testBridge";
import type { Settings } from "../commands/types";
import { applyEarlyTheme, applyTheme, THEME_STORAGE_KEY } from "../platform/theme";
import { useSettingsStore } from "../stores/settingsStore";
import { resetTabsStoreForTests, useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { initSync, syncAll } from "../sync/services";
import { DesktopLayout } from "./DesktopLayout";

// The shell starts the cloud sync; here it only has to be seen starting.
vi.mock("../sync/services", async (original) => ({
  ...(await original<typeof import("../sync/services")>()),
  initSync: vi.fn(async () => undefined),
  syncAll: vi.fn(async () => undefined),
}));
// The account panel of the onboarding talks to the cloud; its own tests cover it.
vi.mock("../sync/AccountPanel", () => ({ AccountPanel: () => null }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The system's colour-scheme preference, changeable while the program runs.
function systemPrefers(dark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    matches: dark,
    addEventListener: (_type: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
    removeEventListener: (_type: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    listeners,
    change(toDark: boolean) {
      query.matches = toDark;
      listeners.forEach((l) => l({ matches: toDark }));
    },
  };
}

const rootTheme = () => document.documentElement.getAttribute("data-theme");

afterEach(() => {
  applyTheme("dark"); // stops following the system
  document.documentElement.removeAttribute("data-theme");
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("theme", () => {
  test.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    [null, true, "dark"],
    [null, false, "light"],
    ["system", false, "light"],
    ["system", true, "dark"],
    ["sepia", false, "light"],
  ])("the first paint with %j stored and a dark system %s is %s", (stored, dark, painted) => {
    systemPrefers(dark);
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    applyEarlyTheme();
    expect(rootTheme()).toBe(painted);
  });

  test("an unreadable stored copy leaves the stylesheet's dark defaults", () => {
    systemPrefers(false);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    applyEarlyTheme();
    expect(rootTheme()).toBeNull();
  });

  test("the theme loaded with the settings is what the next start paints first", async () => {
    installBridge({ get_platform: () => "linux", get_settings: () => ({ ...SETTINGS, theme: "light" }) });
    await useSettingsStore.getState().load();
    systemPrefers(true);
    applyEarlyTheme();
    expect(rootTheme()).toBe("light");
  });

  test('"system" follows a change of the system appearance at once, and no longer once "dark" is chosen', () => {
    const system = systemPrefers(false);
    applyTheme("system");
    applyTheme("system");
    expect(rootTheme()).toBe("light");
    expect(system.listeners.size).toBe(1);
    system.change(true);
    expect(rootTheme()).toBe("dark");
    system.change(false);
    expect(rootTheme()).toBe("light");
    applyTheme("dark");
    expect(system.listeners.size).toBe(0);
    system.change(false);
    expect(rootTheme()).toBe("dark");
  });
});


describe("the desktop layout", () => {
  let root: Root;
  let host: HTMLDivElement;
  let stored: Settings;

  // The workspace's commands, against an empty wiki folder.
  function start(settings: Settings, more: Record<string, (args: Record<string, any>) => unknown> = {}) {
    stored = structuredClone(settings);
    installBridge({
      get_platform: () => "linux",
      get_settings: () => structuredClone(stored),
      update_settings: ({ settings }) => void (stored = settings),
      list_pages: () => [],
      watch_wiki_dir: () => null,
      list_all_pages: () => [],
      get_wiki_stats: () => ({ page_count: 0, total_words: 0, total_chars: 0, recent: [] }),
      "plugin:event|listen": () => 1,
      ...more,
    });
    return act(async () => root.render(<DesktopLayout />));
  }
  const byText = (sel: string, text: string) =>
    [...host.querySelectorAll(sel)].find((e) => e.textContent === text) as HTMLButtonElement;
  const down = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  const press = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void document.dispatchEvent(e));
    return e;
  };

  beforeEach(() => {
    systemPrefers(true);
    resetTabsStoreForTests();
    useSettingsStore.setState({ settings: null });
    useWikiTreeStore.setState({ wikiDir: null, pageTree: [], treeVersion: 0 });
    vi.mocked(initSync).mockClear();
    vi.mocked(syncAll).mockClear();
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  test.each([
    ["a stored width of 0 leaves the default", 0, "240px"],
    ["a stored width is taken as it is, beyond the drag's limits", 600, "600px"],
  ])("%s", async (_name, stored, shown) => {
    await start({ ...SETTINGS, panel_width: stored });
    expect(($(host, ".side-panel")).style.width).toBe(shown);
  });

  describe("shortcuts", () => {
    test.each([{ metaKey: true }, { ctrlKey: true }])("%j+W with one blank tab does nothing, not even its default", async (mod) => {
      await start(SETTINGS);
      const only = useTabsStore.getState().tabs[0].id;
      const e = press({ key: "w", ...mod });
      expect(e.defaultPrevented).toBe(true);
      expect(useTabsStore.getState().tabs.map((t) => t.id)).toEqual([only]);
    });

    test("Ctrl+W closes the open page", async () => {
      await start(SETTINGS, { read_page: ({ path }) => ({ path, content: "A" }), get_page_meta: () => null });
      await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
      await act(async () => void press({ key: "w", ctrlKey: true }));
      expect(useTabsStore.getState().tabs.map((t) => t.path)).toEqual([""]);
    });

    test.each([
      ["r", { metaKey: true }],
      ["R", { ctrlKey: true }],
    ])("%s with %j never reloads the page and syncs instead", async (key, mod) => {
      await start(SETTINGS);
      const before = vi.mocked(syncAll).mock.calls.length;
      const e = press({ key, ...mod });
      expect(e.defaultPrevented).toBe(true);
      expect(vi.mocked(syncAll).mock.calls.length).toBe(before + 1);
    });
  });

  describe("onboarding", () => {
    const FIRST_RUN: Settings = { ...SETTINGS, wiki_dir: null, onboarded: false };

    test('"下一步 →" waits for the chosen folder to be saved, not for it to be listed; its sync starts at once', async () => {
      let saved!: () => void;
      await start(FIRST_RUN, {
        "plugin:dialog|open": () => "/w",
        update_settings: ({ settings }) => new Promise<null>((r) => (saved = () => ((stored = settings), r(null)))),
        list_pages: () => new Promise(() => undefined),
      });
      const next = () => byText(".ob-button", "下一步 →");
      expect(next().disabled).toBe(true);
      await down(byText(".ob-button", "选择目录"));
      expect(next().disabled).toBe(true);
      expect(initSync).not.toHaveBeenCalled();
      await act(async () => saved());
      expect(next().disabled).toBe(false);
      expect($(host, ".ob-path").textContent).toBe("/w");
      expect(initSync).toHaveBeenCalledWith({ wikiDir: "/w" });
      expect(host.querySelector(".ob-card")).not.toBeNull();
      await down(next());
      expect($(host, ".ob-pill.active").textContent).toBe("2 / 3");
    });

    test.each(["跳过", "完成"])('"%s" on the model step saves the key typed there and opens the workspace', async (last) => {
      await start(FIRST_RUN, { "plugin:dialog|open": () => "/w" });
      await down(byText(".ob-button", "选择目录"));
      await down(byText(".ob-button", "下一步 →"));
      await down(byText(".ob-button", "下一步 →"));
      const key = [...host.querySelectorAll(".pf-field")]
        .find((f) => f.firstChild!.textContent === "API Key")!
        .querySelector("input") as HTMLInputElement;
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(key, "sk-typed");
        key.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await down(byText(".ob-button", last));
      expect(stored).toMatchObject({ wiki_dir: "/w", onboarded: true, active_provider: "openai" });
      expect(stored.providers.openai.api_key).toBe("sk-typed");
      expect(host.querySelector(".ob-card")).toBeNull();
      expect(host.querySelector(".layout")).not.toBeNull();
    });
  });
});

function $(host: HTMLElement, sel: string): HTMLElement {
  return host.querySelector(sel) as HTMLElement;
}
