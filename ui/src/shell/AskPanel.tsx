// The Ask view of the side panel; the assistant's conversation comes with its own work.
export function AskPanel() {
  return <div className="ask-panel" />;
}
