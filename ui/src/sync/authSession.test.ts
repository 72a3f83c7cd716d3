import { describe, expect, test, vi } from "vitest";
import { createAuthSession, HAS_SESSION_KEY } from "./authSession";
import { createCloudBackend, type CloudBackend, type TokenPair } from "./cloudBackend";
import { createSecretStore, type CredentialPlugin } from "./secretStore";

function memory() {
  const m = new Map<string, string>();
  const storage = {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
  return { m, storage };
}

function credentials(failPut = false): CredentialPlugin & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    get: async (k) => values.get(k) ?? null,
    put: async (k, v) => {
      if (failPut) throw new Error("no keyring");
      values.set(k, v);
    },
    remove: async (k) => void values.delete(k),
  };
}

function fakeBackend(over: Partial<CloudBackend> = {}) {
  let pair: TokenPair | null = null;
  let rotated: ((p: TokenPair) => unknown) | null = null;
  const backend = {
    signIn: async () => ((pair = { access: "a1", refresh: "r1" }), { userId: "u", email: "e@x" }),
    signOut: async () => void (pair = null),
    restoreSession: vi.fn(async () => ({ userId: "u", email: "e@x" })),
    getSessionTokens: () => pair,
    setOnTokensRotated: (cb: (p: TokenPair) => unknown) => void (rotated = cb),
    ...over,
  } as unknown as CloudBackend;
  return { backend, rotate: (p: TokenPair) => rotated?.(p) };
}

describe("the session across restarts", () => {
  test("sign-in keeps the tokens in the credential store and only a flag in local storage", async () => {
    const { m, storage } = memory();
    const creds = credentials();
    const auth = createAuthSession(fakeBackend().backend, createSecretStore(creds, storage), storage);
    await auth.signIn("e@x", "secret1");
    expect(Object.fromEntries(creds.values)).toEqual({ "session.access": "a1", "session.refresh": "r1" });
    expect(Object.fromEntries(m)).toEqual({ [HAS_SESSION_KEY]: "1" });
  });

  test("restore without the flag touches nothing; with one token missing it clears both and the flag", async () => {
    const { m, storage } = memory();
    const creds = credentials();
    const { backend } = fakeBackend();
    const auth = createAuthSession(backend, createSecretStore(creds, storage), storage);
    creds.values.set("session.access", "a");
    expect(await auth.restore()).toBeUndefined();
    expect(creds.values.size).toBe(1);
    m.set(HAS_SESSION_KEY, "1");
    expect(await auth.restore()).toBeUndefined();
    expect(creds.values.size).toBe(0);
    expect(m.has(HAS_SESSION_KEY)).toBe(false);
    expect(backend.restoreSession).not.toHaveBeenCalled();
  });

  test("a flag with another value counts as no session", async () => {
    const { m, storage } = memory();
    const { backend } = fakeBackend();
    const auth = createAuthSession(backend, createSecretStore(credentials(), storage), storage);
    m.set(HAS_SESSION_KEY, "true");
    expect(await auth.restore()).toBeUndefined();
    expect(backend.restoreSession).not.toHaveBeenCalled();
  });

  test("rotated tokens are stored as they come", async () => {
    const { storage } = memory();
    const creds = credentials();
    const fake = fakeBackend();
    createAuthSession(fake.backend, createSecretStore(creds, storage), storage);
    await fake.rotate({ access: "a2", refresh: "r2" });
    expect(creds.values.get("session.refresh")).toBe("r2");
  });

  test("a failed sign-out at the backend keeps the stored session", async () => {
    const { m, storage } = memory();
    const creds = credentials();
    const { backend } = fakeBackend({ signOut: async () => Promise.reject(new Error("signOut: offline")) });
    const auth = createAuthSession(backend, createSecretStore(creds, storage), storage);
    await auth.signIn("e@x", "secret1");
    await expect(auth.signOut()).rejects.toThrow("offline");
    expect(creds.values.size).toBe(2);
    expect(m.get(HAS_SESSION_KEY)).toBe("1");
  });
});

describe("tokens an earlier installation left in local storage", () => {
  test("are moved into the credential store once and removed", async () => {
    const { m, storage } = memory();
    m.set("session.access", "old-a");
    m.set("session.refresh", "old-r");
    const creds = credentials();
    const store = createSecretStore(creds, storage);
    expect(await store.get("session.refresh")).toBe("old-r");
    expect(m.size).toBe(0);
    expect(creds.values.get("session.access")).toBe("old-a");
  });

  test("stay where they are when the credential store cannot take them", async () => {
    const { m, storage } = memory();
    m.set("session.access", "old-a");
    const store = createSecretStore(credentials(true), storage);
    await expect(store.get("session.access")).rejects.toThrow("no keyring");
    expect(m.get("session.access")).toBe("old-a");
  });
});

// A client whose every call records its arguments and answers `answer`.
function recordingClient(answer: unknown) {
  const calls: unknown[][] = [];
  const chain: Record<string, unknown> = {};
  const handler: ProxyHandler<object> = {
    get: (_t, name) =>
      name === "then"
        ? (resolve: (v: unknown) => void) => resolve(typeof answer === "function" ? answer(calls) : answer)
        : (...args: unknown[]) => (calls.push([name, ...args]), proxy),
  };
  const proxy: unknown = new Proxy(chain, handler);
  return { calls, client: proxy };
}

describe("the backend façade", () => {
  test("a sign-up without an invitation code sends the code as empty text", async () => {
    const signUp = vi.fn(async () => ({ data: { user: { id: "u", email: "e@x" }, session: null }, error: null }));
    const client = { auth: { signUp, onAuthStateChange: () => {} } };
    const backend = createCloudBackend(async () => client as never);
    await backend.signUp("e@x", "secret1");
    expect(signUp).toHaveBeenCalledWith({ email: "e@x", password: "secret1", options: { data: { invite_code: "" } } });
  });

  test("push_document answers other than ok and conflict fail with the answer quoted", async () => {
    const client = { rpc: async () => ({ data: { status: "weird", x: 1 }, error: null }), auth: { onAuthStateChange: () => {} } };
    const backend = createCloudBackend(async () => client as never);
    await expect(
      backend.pushDocument({ documentId: "d", path: "p.md", content: "", contentHash: "h", expectedVersion: 0, deviceId: "x" }),
    ).rejects.toThrow('push_document: unexpected response {"status":"weird","x":1}');
  });

  test("a listing of exactly 1,000 rows asks for a second range", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({ id: `${i}`, path: `${i}.md`, content_hash: "h", version: 1 }));
    const { calls, client } = recordingClient((c: unknown[][]) => ({
      data: c.filter((x) => x[0] === "range").length === 1 ? rows : [],
      error: null,
    }));
    const from = () => client;
    const backend = createCloudBackend(async () => ({ from, auth: { onAuthStateChange: () => {} } }) as never);
    expect(await backend.listCloudDocs()).toHaveLength(1000);
    expect(calls.filter((c) => c[0] === "range")).toEqual([["range", 0, 999], ["range", 1000, 1999]]);
  });
});
