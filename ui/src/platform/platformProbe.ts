import { invoke } from "./bridge";
import { takeStartPlatform } from "./startRequests";

// The one "get_platform" call of the page. Every answer, and a failure ("unknown"),
// selects the desktop layout; the layout and the settings load wait for it.
let probe: Promise<string> | null = null;

export function platformProbe(): Promise<string> {
  if (!probe) {
    probe = (async () => {
      try {
        return String(await (takeStartPlatform() ?? invoke<string>("get_platform")));
      } catch {
        return "unknown";
      }
    })();
  }
  return probe;
}

export function resetPlatformProbeForTests(): void {
  probe = null;
}
