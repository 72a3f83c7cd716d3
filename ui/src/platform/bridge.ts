// The page-side bridge to the back end. The native layer injects `window.__FW__`
// before this script runs; it is the only code that knows the transport, so tests
// replace it with a mock.

export type Unlisten = () => void;

export interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __FW__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = globalThis.window?.__FW__;
  if (!b) throw new Error("native bridge is not available");
  return b;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return bridge().listen(event, handler as (payload: unknown) => void);
}

export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path);
}
