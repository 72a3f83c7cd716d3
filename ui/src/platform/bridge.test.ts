import { afterEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, invoke, listen } from "./bridge";

function installBridge() {
  const bridge = {
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => ({ cmd, args })),
    listen: vi.fn(async () => () => {}),
    convertFileSrc: vi.fn((p: string) => `asset://localhost/${encodeURIComponent(p)}`),
  };
  (globalThis as { window?: unknown }).window = { __FW__: bridge };
  return bridge;
}

describe("bridge", () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it("passes commands, arguments and listeners through to the native bridge", async () => {
    const b = installBridge();
    await expect(invoke("read_page", { path: "/w/a.md" })).resolves.toEqual({ cmd: "read_page", args: { path: "/w/a.md" } });
    await expect(invoke("get_platform")).resolves.toEqual({ cmd: "get_platform", args: {} });
    const handler = () => {};
    await listen("file-changed", handler);
    expect(b.listen).toHaveBeenCalledWith("file-changed", handler);
    expect(convertFileSrc("/w/a b.png")).toBe("asset://localhost/%2Fw%2Fa%20b.png");
  });

  it("fails clearly when the page runs without the native bridge", () => {
    expect(() => invoke("get_platform")).toThrow("native bridge is not available");
  });
});
