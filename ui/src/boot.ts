// The page's first script, run before the main one is parsed: it sends the start's first
// requests (platform/startRequests.ts) for the main script's stores to take.
import { sendStartRequests } from "./platform/startRequests";

if (window.__FW__ && !window.__FW_START__) window.__FW_START__ = sendStartRequests(window.__FW__);
