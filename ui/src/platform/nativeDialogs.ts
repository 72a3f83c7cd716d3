import { invoke } from "./bridge";

// Native dialogs and the system file manager, through the framework's plugin commands.

export async function confirmOkCancel(message: string): Promise<boolean> {
  const answer = await invoke<string>("plugin:dialog|message", { message, buttons: "OkCancel" });
  return answer === "Ok";
}

export async function pickFolder(): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false },
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}

// The wrappers are loaded on first use so that the start-up script stays small.
export async function revealItemInDir(path: string): Promise<void> {
  const { revealItemInDir: reveal } = await import("./opener");
  await reveal(path);
}

export async function pickFile(filterName: string, extensions: string[]): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: false, multiple: false, filters: [{ name: filterName, extensions }] },
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}
