// Paths the interface wrote itself, so that the watcher's report of such a write is not
// taken for an outside change.

const SELF_WRITE_WINDOW_MS = 1500;
const marks = new Map<string, number>();

export function markSelfWrite(path: string, now: number = Date.now()): void {
  marks.set(path, now);
}

// Every report within the window matches; an older mark is dropped when looked at.
export function isRecentSelfWrite(path: string, now: number = Date.now()): boolean {
  const at = marks.get(path);
  if (at === undefined) return false;
  if (now - at <= SELF_WRITE_WINDOW_MS) return true;
  marks.delete(path);
  return false;
}

// Runs a write of the page at `path`, marked before it starts as well as after it ends:
// the watcher's report of the write can come before the write's own reply.
export async function writeAsSelf<T>(path: string, write: () => Promise<T>): Promise<T> {
  markSelfWrite(path);
  const result = await write();
  markSelfWrite(path);
  return result;
}

export function clearSelfWritesForTests(): void {
  marks.clear();
}
