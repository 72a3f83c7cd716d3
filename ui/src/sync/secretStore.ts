import { invoke } from "../platform/bridge";

// The session's tokens in the platform's credential store, reached through the back end's
// "secrets" plugin; never kept in web storage.
export interface SecretStore {
  get(key: string): Promise<string | undefined>;
  put(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export const SESSION_ACCESS_KEY = "session.access";
export const SESSION_REFRESH_KEY = "session.refresh";

export interface CredentialPlugin {
  get(key: string): Promise<string | null>;
  put(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export const secretsPlugin: CredentialPlugin = {
  get: (key) => invoke<string | null>("plugin:secrets|get", { key }),
  put: (key, value) => invoke<null>("plugin:secrets|put", { key, value }).then(() => undefined),
  remove: (key) => invoke<null>("plugin:secrets|remove", { key }).then(() => undefined),
};

type LegacyStorage = Pick<Storage, "getItem" | "removeItem">;

// Moves the tokens an earlier installation left in local storage into the credential store.
// A value leaves local storage only once the store holds it, so a failed move loses
// nothing and is tried again by the next call.
async function moveLegacyValues(plugin: CredentialPlugin, storage: LegacyStorage | undefined): Promise<void> {
  if (!storage) return;
  for (const key of [SESSION_ACCESS_KEY, SESSION_REFRESH_KEY]) {
    let value: string | null = null;
    try {
      value = storage.getItem(key);
    } catch {
      return;
    }
    if (value === null) continue;
    await plugin.put(key, value);
    storage.removeItem(key);
  }
}

export function createSecretStore(plugin: CredentialPlugin, storage: LegacyStorage | undefined): SecretStore {
  let moved: Promise<void> | null = null;
  const ready = () => {
    moved ??= moveLegacyValues(plugin, storage).catch((e) => {
      moved = null;
      throw e;
    });
    return moved;
  };
  return {
    async get(key) {
      await ready();
      return (await plugin.get(key)) ?? undefined;
    },
    async put(key, value) {
      await ready();
      await plugin.put(key, value);
    },
    async remove(key) {
      await ready();
      await plugin.remove(key);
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

export const secretStore: SecretStore = createSecretStore(secretsPlugin, pageStorage());
