// A page holding only the editor, for driving it in a browser engine in tests: the page
// text it reports is kept in window.__changes.

import { createRoot } from "react-dom/client";
import { MarkdownEditor } from "../../ui/src/editor/component/MarkdownEditor";

declare global {
  interface Window {
    __changes: string[];
  }
}

window.__changes = [];
const params = new URLSearchParams(location.search);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <MarkdownEditor
      content={params.get("text") ?? ""}
      filePath="/w/page.md"
      onChange={(read) => window.__changes.push(read())}
      onNavigate={() => {}}
    />,
  );
}
