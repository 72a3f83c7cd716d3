import type { ReactNode } from "react";

// The cloud account view. Signing in comes with the cloud sync; until then the panel
// shows the signed-out state without a form.
export function AccountPanel(_props: { allowAccountDeletion?: boolean; showSyncStatus?: boolean; children?: ReactNode }) {
  return <div className="account-panel">未登录</div>;
}
