import { create } from "zustand";
import { commandApi } from "../commands/commandApi";
import type { Settings } from "../commands/types";
import { platformProbe } from "../platform/platformProbe";
import { takeStartSettings } from "../platform/startRequests";
import { storeThemeCopy } from "../platform/theme";

interface SettingsState {
  settings: Settings | null;
  requestNavigateToSettings: number;
  requestedSettingsCategory: string | null;
  load(): Promise<void>;
  save(settings: Settings): Promise<void>;
  navigateToSettings(category?: string): void;
}

export const useSettingsStore = create<SettingsState>()((set) => ({
  settings: null,
  requestNavigateToSettings: 0,
  requestedSettingsCategory: null,

  async load() {
    const asked = takeStartSettings();
    await platformProbe();
    let settings = await (asked ?? commandApi.getSettings());
    // Settings written before onboarding existed already have a folder: mark them.
    if (settings.wiki_dir && !settings.onboarded) {
      settings = { ...settings, onboarded: true };
      await commandApi.updateSettings(settings);
    }
    storeThemeCopy(settings.theme);
    set({ settings });
  },

  async save(settings) {
    await commandApi.updateSettings(settings);
    storeThemeCopy(settings.theme);
    set({ settings });
  },

  navigateToSettings(category) {
    set((s) => ({
      requestNavigateToSettings: s.requestNavigateToSettings + 1,
      requestedSettingsCategory: category ?? null,
    }));
  },
}));
