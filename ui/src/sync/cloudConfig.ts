import { invoke } from "../platform/bridge";

// The cloud backend's address and public key, as the sync code uses them.
export interface CloudConfig {
  supabaseUrl: string;
  supabaseAnonKey: string;
}

interface CloudConfigReply {
  SUPABASE_URL: string;
  SUPABASE_ANON_KEY: string;
}

let cached: CloudConfig | null = null;

// Asks the back end once and keeps the answer for the page's life. A failed call is not
// kept, so the next call asks again; calls made while one is running each ask.
export async function loadCloudConfig(): Promise<CloudConfig> {
  if (cached) return cached;
  const reply = await invoke<CloudConfigReply>("get_cloud_config");
  cached = { supabaseUrl: reply.SUPABASE_URL, supabaseAnonKey: reply.SUPABASE_ANON_KEY };
  return cached;
}

// Tests start from an empty slot.
export function resetCloudConfigForTests(): void {
  cached = null;
}
