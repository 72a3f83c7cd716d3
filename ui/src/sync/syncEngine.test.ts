import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { SyncEngine, type SyncEngineDeps } from "./syncEngine";
import type { EngineState } from "./syncStatusStore";

let states: EngineState[];
let pushed: string[];

function engine(over: Partial<SyncEngineDeps> = {}) {
  return new SyncEngine({
    pullAll: async () => undefined,
    pushPath: async (p) => void pushed.push(p),
    getLastPullAt: async () => undefined,
    setLastPullAt: async () => {},
    refreshTabStatuses: async () => {},
    setState: (s) => void states.push(s),
    pendingWork: async () => ({ paths: [], failures: [] }),
    ...over,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  states = [];
  pushed = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("gathering edits", () => {
  test("three notices for a page within 200 ms make one push, 200 ms after the last", async () => {
    const e = engine();
    e.notifyLocalChange("a.md");
    await vi.advanceTimersByTimeAsync(150);
    e.notifyLocalChange("a.md");
    await vi.advanceTimersByTimeAsync(150);
    e.notifyLocalChange("a.md");
    await vi.advanceTimersByTimeAsync(199);
    expect(pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushed).toEqual(["a.md"]);
  });

  test("a notice arriving during a flush is pushed by the same flush's next pass", async () => {
    let release!: () => void;
    const e = engine({
      pushPath: async (p) => {
        pushed.push(p);
        if (p === "a.md") await new Promise<void>((r) => (release = r));
      },
    });
    e.notifyLocalChange("a.md");
    await vi.advanceTimersByTimeAsync(200);
    e.dirtyQueue.add("b.md");
    const joined = e.flushDirty();
    release();
    await joined;
    expect(pushed).toEqual(["a.md", "b.md"]);
    expect(e.flushing).toBe(false);
  });
});

describe("full syncs", () => {
  test("a second full sync while one runs returns at once without pulling", async () => {
    let pulls = 0;
    let release!: () => void;
    const e = engine({ pullAll: async () => void (pulls++, await new Promise<void>((r) => (release = r))) });
    const first = e.runFullSync();
    await e.runFullSync();
    expect(pulls).toBe(1);
    release();
    await first;
    expect(states).toEqual(["syncing", "idle"]);
  });

  test("a transient failure is retried after 1, 2, 4, 10 and 30 s, then gives up in error", async () => {
    const times: number[] = [];
    const e = engine({ pullAll: async () => (times.push(Date.now()), Promise.reject(new Error("TypeError: Failed to fetch"))) });
    const run = e.runFullSync().catch((err: Error) => err);
    await vi.advanceTimersByTimeAsync(47000);
    expect(((await run) as Error).message).toMatch(/Failed to fetch/);
    expect(times.slice(1).map((t, i) => t - times[i])).toEqual([1000, 2000, 4000, 10000, 30000]);
    expect(states.filter((s) => s === "offline")).toHaveLength(5);
    expect(states.at(-1)).toBe("error");
  });

  test("a failure without the transient words gives up at once", async () => {
    const e = engine({ pullAll: async () => Promise.reject(new Error("permission denied")) });
    await expect(e.runFullSync()).rejects.toThrow("permission denied");
    expect(states).toEqual(["syncing", "error"]);
  });

  test("a failed push of the pending pages fails the full sync, so the status does not say synced", async () => {
    const e = engine({
      pendingWork: async () => ({ paths: ["a.md"], failures: [] }),
      pushPath: async () => Promise.reject(new Error("push_document: boom")),
    });
    await expect(e.runFullSync()).rejects.toThrow("boom");
    expect(states.at(-1)).toBe("error");
  });

  test("the pull's newest time becomes the next pull's start", async () => {
    let stored: string | undefined;
    const since: (string | undefined)[] = [];
    const e = engine({
      getLastPullAt: async () => stored,
      setLastPullAt: async (t) => void (stored = t),
      pullAll: async (s) => (since.push(s), "2024-01-01T00:00:00Z"),
    });
    await e.runFullSync();
    await e.runFullSync();
    expect(since).toEqual([undefined, "2024-01-01T00:00:00Z"]);
  });

  test("stop drops the queue and the pending timer", async () => {
    const e = engine();
    e.notifyLocalChange("a.md");
    e.stop();
    await vi.advanceTimersByTimeAsync(500);
    expect(pushed).toEqual([]);
    expect(states.at(-1)).toBe("unconfigured");
  });
});
