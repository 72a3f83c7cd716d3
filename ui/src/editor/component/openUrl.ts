// Opens an address in the system browser through the framework's opener.

import { invoke } from "../../platform/bridge";

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}
