import { useEffect } from "react";
import { listen } from "./bridge";

// Listens to a back-end event while the calling component is mounted; an unmount that
// comes before the subscription is confirmed still removes it.
export function useBridgeEvent<T>(event: string, handler: (payload: T) => void): void {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    listen<{ payload: T }>(event, (e) => handler(e.payload)).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (e) => console.error(`${event} listener failed`, e),
    );
    return () => {
      gone = true;
      stop?.();
    };
    // The handler is a module function; one subscription per mount.
  }, [event]);
}
