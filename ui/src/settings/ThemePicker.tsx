import { applyTheme, normalizeTheme, type ThemeChoice } from "../platform/theme";
import { useSettingsStore } from "../stores/settingsStore";

const CHOICES: [ThemeChoice, string][] = [
  ["system", "跟随系统"],
  ["light", "Light"],
  ["dark", "Dark"],
];

export function ThemePicker() {
  const settings = useSettingsStore((s) => s.settings);
  const current = normalizeTheme(settings?.theme);
  const choose = (theme: ThemeChoice) => {
    applyTheme(theme);
    const { settings: loaded, save } = useSettingsStore.getState();
    if (loaded) save({ ...loaded, theme }).catch((e) => console.error("save theme failed", e));
  };
  return (
    <div className="sp-themes">
      {CHOICES.map(([id, label]) => (
        <button key={id} className={`sp-button sp-theme${current === id ? " active" : ""}`} onMouseDown={() => choose(id)}>
          {label}
        </button>
      ))}
    </div>
  );
}
