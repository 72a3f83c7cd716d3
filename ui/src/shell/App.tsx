import { useEffect, useState } from "react";
import { invoke } from "../platform/bridge";

// Placeholder shell: shows that the page runs and the back end answers.
export function App() {
  const [platform, setPlatform] = useState<string>("…");
  useEffect(() => {
    invoke<string>("get_platform").then(setPlatform, (e) => setPlatform(`error: ${String(e)}`));
  }, []);
  return (
    <main className="shell-alive">
      <h1>Ferrowood</h1>
      <p data-testid="platform">{platform}</p>
    </main>
  );
}
