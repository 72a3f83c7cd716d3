import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadCloudConfig, resetCloudConfigForTests } from "./cloudConfig";

const reply = { SUPABASE_URL: "https://p.example.co:443", SUPABASE_ANON_KEY: "anon" };

function installBridge(invoke: (cmd: string) => Promise<unknown>) {
  const fn = vi.fn(invoke);
  (globalThis as { window?: unknown }).window = {
    __FW__: { invoke: fn, listen: vi.fn(), convertFileSrc: vi.fn() },
  };
  return fn;
}

describe("loadCloudConfig", () => {
  beforeEach(() => resetCloudConfigForTests());
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it("maps the back end's keys and asks only once after a success", async () => {
    const invoke = installBridge(async () => reply);
    const first = await loadCloudConfig();
    expect(first).toEqual({ supabaseUrl: "https://p.example.co:443", supabaseAnonKey: "anon" });
    await expect(loadCloudConfig()).resolves.toBe(first);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("get_cloud_config", {});
  });

  it("asks again after a failure", async () => {
    let calls = 0;
    const invoke = installBridge(async () => {
      calls += 1;
      if (calls === 1) throw "cloud sync is not configured in this build";
      return reply;
    });
    await expect(loadCloudConfig()).rejects.toBe("cloud sync is not configured in this build");
    await expect(loadCloudConfig()).resolves.toEqual({ supabaseUrl: reply.SUPABASE_URL, supabaseAnonKey: "anon" });
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it("lets concurrent first calls each ask", async () => {
    const invoke = installBridge(async () => reply);
    await Promise.all([loadCloudConfig(), loadCloudConfig()]);
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
