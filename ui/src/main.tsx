import { createRoot } from "react-dom/client";
import { applyEarlyTheme } from "./platform/theme";
import { platformProbe } from "./platform/platformProbe";
import { AppRoot } from "./shell/AppRoot";
import "./styles.css";

applyEarlyTheme();
void platformProbe();
const root = document.getElementById("root");
if (root) createRoot(root).render(<AppRoot />);
