import { useEffect, useState } from "react";
import { platformProbe } from "../platform/platformProbe";
import { DesktopLayout } from "./DesktopLayout";

// Renders nothing until the platform is known; every platform here is a desktop.
export function AppRoot() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    void platformProbe().then(() => {
      document.documentElement.setAttribute("data-platform", "desktop");
      setReady(true);
    });
  }, []);
  return ready ? <DesktopLayout /> : null;
}
