import type { CloudUser } from "./cloudBackend";
import { runLoginSync } from "./loginSync";
import { clearSyncDatabase } from "./syncDatabase";
import type { SyncRuntime } from "./syncRuntime";

// The account actions behind the panel: each signs in or out through the session wrapper and
// starts or stops the sync to match.

function startLoginSync(rt: SyncRuntime): void {
  if (rt.knownWikiDir()) rt.loginSyncTask = runLoginSync(rt);
}

export async function signInAndSync(rt: SyncRuntime, email: string, password: string): Promise<CloudUser> {
  const user = await rt.deps.auth.signIn(email, password);
  rt.status.setUserEmail(user.email);
  startLoginSync(rt);
  return user;
}

export async function signUpAndSync(rt: SyncRuntime, email: string, password: string, inviteCode: string): Promise<CloudUser> {
  const user = await rt.deps.auth.signUp(email, password, inviteCode);
  rt.status.setUserEmail(user.email);
  startLoginSync(rt);
  return user;
}

export function verifyInviteCode(rt: SyncRuntime, code: string): Promise<boolean> {
  return rt.backend.checkInviteCode(code);
}

function signedOutState(rt: SyncRuntime): void {
  rt.status.setUserEmail(null);
  rt.status.setSyncProgress(null);
  rt.status.resetLoginSync();
  rt.status.setEngineState("unconfigured");
}

export async function signOutAndStop(rt: SyncRuntime): Promise<void> {
  rt.bumpSyncGeneration();
  rt.takeEngine()?.stop();
  await rt.deps.auth.signOut();
  signedOutState(rt);
}

export async function deleteAccountAndStop(rt: SyncRuntime): Promise<void> {
  rt.bumpSyncGeneration();
  rt.takeEngine()?.stop();
  try {
    await rt.deps.auth.deleteAccount();
  } catch (e) {
    // The account still exists: syncing resumes with it.
    startLoginSync(rt);
    throw e;
  }
  if (rt.db) await clearSyncDatabase(rt.db.sql).catch((e) => console.error("[sync] failed to clear manifest after account deletion", e));
  signedOutState(rt);
}
