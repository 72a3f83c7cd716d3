import { cloudBackend, type CloudBackend, type CloudUser, type TokenPair } from "./cloudBackend";
import { secretStore, SESSION_ACCESS_KEY, SESSION_REFRESH_KEY, type SecretStore } from "./secretStore";

// Keeps the signed-in user's tokens across restarts: the tokens in the secret store, and in
// local storage only a flag saying that there is a session to restore.

export const HAS_SESSION_KEY = "ferrowood.sync.has-session";

type FlagStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface AuthSession {
  signIn(email: string, password: string): Promise<CloudUser>;
  signUp(email: string, password: string, inviteCode?: string): Promise<CloudUser>;
  signOut(): Promise<void>;
  deleteAccount(): Promise<void>;
  restore(): Promise<CloudUser | undefined>;
}

export function createAuthSession(backend: CloudBackend, secrets: SecretStore, flags: FlagStorage | undefined): AuthSession {
  const hasSession = () => {
    try {
      return flags?.getItem(HAS_SESSION_KEY) === "1";
    } catch {
      return false;
    }
  };

  async function store(pair: TokenPair) {
    await secrets.put(SESSION_ACCESS_KEY, pair.access);
    await secrets.put(SESSION_REFRESH_KEY, pair.refresh);
    flags?.setItem(HAS_SESSION_KEY, "1");
  }

  async function clear() {
    await secrets.remove(SESSION_ACCESS_KEY).catch(() => {});
    await secrets.remove(SESSION_REFRESH_KEY).catch(() => {});
    try {
      flags?.removeItem(HAS_SESSION_KEY);
    } catch {
      // Storage that cannot be written already reads as "no session".
    }
  }

  backend.setOnTokensRotated((pair) => store(pair).catch((e) => console.error("[auth] failed to persist rotated tokens", e)));

  async function afterSignIn(user: CloudUser) {
    const pair = backend.getSessionTokens();
    if (pair) await store(pair);
    return user;
  }

  return {
    signIn: async (email, password) => afterSignIn(await backend.signIn(email, password)),
    signUp: async (email, password, code) => afterSignIn(await backend.signUp(email, password, code)),
    async signOut() {
      await backend.signOut();
      await clear();
    },
    async deleteAccount() {
      await backend.deleteAccount();
      await clear();
    },
    async restore() {
      if (!hasSession()) return undefined;
      const access = await secrets.get(SESSION_ACCESS_KEY);
      const refresh = await secrets.get(SESSION_REFRESH_KEY);
      if (!access || !refresh) {
        await clear();
        return undefined;
      }
      const user = await backend.restoreSession(access, refresh);
      if (!user) {
        await clear();
        return undefined;
      }
      // The backend may have rotated the pair while restoring it.
      const pair = backend.getSessionTokens();
      if (pair && (pair.access !== access || pair.refresh !== refresh)) await store(pair);
      return user;
    },
  };
}

function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export const authSession: AuthSession = createAuthSession(cloudBackend, secretStore, pageStorage());
