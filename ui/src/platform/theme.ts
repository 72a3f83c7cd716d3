// Colour theme: the stored choice ("light", "dark" or "system") resolved to the value
// that the root element's `data-theme` carries ("dark" or "light").

export type ThemeChoice = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "ferrowood.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function normalizeTheme(value: unknown): ThemeChoice {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function systemTheme(): ResolvedTheme {
  const q = darkQuery();
  if (!q) return "dark";
  return q.matches ? "dark" : "light";
}

export function resolveTheme(choice: ThemeChoice): ResolvedTheme {
  return choice === "system" ? systemTheme() : choice;
}

function setRootTheme(theme: ResolvedTheme): void {
  document.documentElement.setAttribute("data-theme", theme);
}

let stopFollowing: (() => void) | null = null;

function followSystem(): void {
  stopFollowing?.();
  const q = darkQuery();
  if (!q) return;
  const onChange = (e: MediaQueryListEvent | MediaQueryList) => setRootTheme(e.matches ? "dark" : "light");
  if (typeof q.addEventListener === "function") {
    q.addEventListener("change", onChange);
    stopFollowing = () => q.removeEventListener("change", onChange);
  } else {
    // Older web views only know the legacy listener calls.
    q.addListener(onChange);
    stopFollowing = () => q.removeListener(onChange);
  }
}

export function applyTheme(choice: ThemeChoice): void {
  setRootTheme(resolveTheme(choice));
  if (choice === "system") {
    followSystem();
  } else {
    stopFollowing?.();
    stopFollowing = null;
  }
}

// Runs before the first render so the first paint already has the right colours.
export function applyEarlyTheme(): void {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    setRootTheme(stored === "light" || stored === "dark" ? stored : systemTheme());
  } catch {
    // The stylesheet's dark defaults stay.
  }
}

// Keeps the copy that the next start paints with; unknown values leave the old copy.
export function storeThemeCopy(theme: string): void {
  if (theme !== "light" && theme !== "dark" && theme !== "system") return;
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // Storage may be unavailable; the theme still applies for this run.
  }
}
