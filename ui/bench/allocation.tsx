// Allocation of the workspace's steps, in node: the real tree panel, tab strip and document pane
// (production React) in jsdom, over a wiki folder answered from disk. Run by run-allocation.mjs.
// Every object made is counted, also those collected since (sampled every KiB); jsdom's DOM
// costs more than a browser's, so the part made outside jsdom's code is printed on its own.
import { JSDOM } from "jsdom";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { Session } from "node:inspector/promises";
import { benchPages } from "../../tests/e2e/bench/benchPages.mjs";

const [wiki, step = "tabs", topArg] = process.argv.slice(2);
if (!wiki || !["tabs", "read-long", "typing"].includes(step)) throw new Error("usage: allocation WIKI_FOLDER [tabs|read-long|typing] [TOP]");

const dom = new JSDOM("<!doctype html><html><body><div id=root></div></body></html>", { pretendToBeVisual: true, url: "http://localhost/" });
const g = globalThis as Record<string, unknown>;
for (const k of Object.getOwnPropertyNames(dom.window)) {
  if (k in g) continue;
  try {
    g[k] = (dom.window as unknown as Record<string, unknown>)[k];
  } catch {
    // a getter that needs its window
  }
}
g.window = dom.window;
g.document = dom.window.document;
g.requestAnimationFrame = dom.window.requestAnimationFrame.bind(dom.window);
g.cancelAnimationFrame = dom.window.cancelAnimationFrame.bind(dom.window);
// As a browser before its first intersection report: a long page draws its first runs only.
g.IntersectionObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

interface Node {
  name: string;
  path: string;
  is_dir: boolean;
  content_path: string | null;
  children: Node[];
}

// The listing as the back end gives it: newest first, "index.md" as its folder's page.
function listing(dir: string): Node[] {
  const out: (Node & { time: number })[] = [];
  for (const name of readdirSync(dir)) {
    if (name.startsWith(".") || name === "index.md") continue;
    const path = join(dir, name);
    const st = statSync(path);
    const isDir = st.isDirectory();
    const page = join(path, "index.md");
    const hasPage = isDir && existsSync(page);
    out.push({
      name,
      path,
      is_dir: isDir,
      content_path: isDir ? (hasPage ? page : null) : path,
      children: isDir ? listing(path) : [],
      time: hasPage ? statSync(page).mtimeMs : st.mtimeMs,
    });
  }
  out.sort((a, b) => b.time - a.time);
  return out.map(({ time: _time, ...n }) => n);
}

// The workspace benchmark's two long pages, at the paths it opens them by.
const LONG_PAGES: Record<string, () => string> = Object.fromEntries(Object.entries(benchPages).map(([name, text]) => [`/${name}`, text]));

const listed = JSON.stringify(listing(wiki));
const { installBridge } = await import("../src/commands/testBridge");
installBridge({
  list_pages: () => JSON.parse(listed),
  watch_wiki_dir: () => null,
  read_page: ({ path }) => ({ path, content: LONG_PAGES[path]?.() ?? readFileSync(path, "utf8") }),
  write_page: () => null,
  get_page_meta: ({ path }) => ({ name: "", path, relative_path: path, created_at: 1, modified_at: 2 }),
  "plugin:event|listen": () => 1,
});
const { createRoot } = await import("react-dom/client");
const { WikiTreePanel } = await import("../src/workspace/WikiTreePanel");
const { TabStrip } = await import("../src/workspace/TabStrip");
const { DocumentPane } = await import("../src/workspace/DocumentPane");
const { useWikiTreeStore } = await import("../src/stores/wikiTreeStore");
const { useTabsStore } = await import("../src/stores/tabsStore");
const { openTreeNode } = await import("../src/workspace/treeOps");

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
createRoot(document.getElementById("root")!).render(
  <div className="layout">
    <aside className="side-panel">
      <WikiTreePanel />
    </aside>
    <main className="main-column">
      <TabStrip />
      <DocumentPane />
    </main>
  </div>,
);
await useWikiTreeStore.getState().setWikiDir(wiki);
await wait(500);

// The pages the workspace benchmark opens: the first page rows of the tree.
const find = (nodes: Node[], path: string): Node | undefined => {
  for (const n of nodes) {
    if (n.path === path) return n;
    const inside = find(n.children, path);
    if (inside) return inside;
  }
};
const rows = [...document.querySelectorAll<HTMLElement>(".tree-row:not(.folder)")].slice(0, 21);
const pages = rows.map((r) => find(useWikiTreeStore.getState().pageTree as Node[], r.dataset.path!)!);
// One page first: the editor's module and its first draw are not counted.
await openTreeNode(pages[20]!, false);
await wait(300);

const session = new Session();
session.connect();
await session.post("HeapProfiler.startSampling", {
  samplingInterval: 1024,
  includeObjectsCollectedByMajorGC: true,
  includeObjectsCollectedByMinorGC: true,
} as Parameters<typeof session.post>[1]);
let what: string;
if (step === "tabs") {
  what = "20 pages opened in new tabs, 150 ms apart";
  for (const page of pages.slice(0, 20)) {
    await openTreeNode(page, true);
    await wait(150);
  }
  await wait(500);
} else if (step === "read-long") {
  what = "the 1 MB page opened and read for 2 s";
  await useTabsStore.getState().openDocByPath("/bench-1mb.md", "bench-1mb", false);
  await wait(2000);
} else {
  what = "the 5,000-line page opened, 200 keys typed 5 ms apart, 2 s after";
  await useTabsStore.getState().openDocByPath("/bench-5000.md", "bench-5000", false);
  await wait(1000);
  const editor = document.querySelector(".md-editor")!;
  const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
  for (let k = 0; k < 3; k++) walker.nextNode();
  document.getSelection()!.collapse(walker.currentNode, 2);
  for (let k = 0; k < 200; k++) {
    editor.dispatchEvent(new InputEvent("beforeinput", { inputType: "insertText", data: "abcdefghijklmnopqrst"[k % 20], bubbles: true, cancelable: true }));
    await wait(5);
  }
  await wait(2000);
}
const { profile } = await session.post("HeapProfiler.stopSampling");

interface Sample {
  selfSize: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children: Sample[];
}
const DOM_CODE = /jsdom|nwsapi|cssstyle|parse5|symbol-tree|whatwg|tough-cookie|dom-selector|css-tree/;
let total = 0;
let outsideDom = 0;
const byFunction = new Map<string, number>();
// A built-in function (no script of its own) allocates for the script that called it.
const walk = (n: Sample, owner: string) => {
  const { functionName, url, lineNumber } = n.callFrame;
  const by = url || owner;
  total += n.selfSize;
  if (!DOM_CODE.test(by)) outsideDom += n.selfSize;
  const name = `${functionName || "(anonymous)"} ${url.split("/").slice(-2).join("/")}:${lineNumber + 1}`;
  byFunction.set(name, (byFunction.get(name) ?? 0) + n.selfSize);
  for (const c of n.children) walk(c, by);
};
walk(profile.head as unknown as Sample, "");
const mib = (b: number) => `${(b / 1048576).toFixed(1)} MiB`;
console.log(`${what}: ${mib(total)} allocated, ${mib(outsideDom)} of it outside the DOM's code`);
for (const [name, bytes] of [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, Number(topArg ?? 0))) {
  console.log(`  ${mib(bytes).padStart(10)}  ${name}`);
}
process.exit(0);
