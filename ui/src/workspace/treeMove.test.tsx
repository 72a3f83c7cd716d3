// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, memoryPages } from "../commands/testBridge";
import type { TreeNode } from "../commands/types";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { testEditor } from "../stores/testEditor";
import { resetTabsStoreForTests, useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { clearSelfWritesForTests } from "../sync/selfWrites";
import { clearOutsideChangesForTests, noteOutsideChange } from "../stores/outsideChanges";
import { syncRuntime } from "../sync/services";
import { renameFromHeader } from "./DocumentPane";
import { renameFromList } from "./PageListPanel";
import { checkMove, newChildPage, pageNode, renameNode } from "./treeOps";
import { WikiTreePanel } from "./WikiTreePanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The wiki folder as a list of files; folders are the files' parents, a folder holding
// "index.md" is a section, a ".gitkeep" keeps an empty folder.
let files: Record<string, string>;
let bridge: ReturnType<typeof installBridge>;
let root: Root;
let host: HTMLDivElement;

function listTree(dir: string): TreeNode[] {
  const names = new Set<string>();
  for (const p of Object.keys(files)) if (p.startsWith(dir + "/")) names.add(p.slice(dir.length + 1).split("/")[0]);
  return [...names]
    .filter((n) => !n.startsWith("."))
    .sort()
    .map((name) => {
      const path = `${dir}/${name}`;
      const isDir = !(path in files);
      const index = `${path}/index.md`;
      return {
        name,
        path,
        is_dir: isDir,
        content_path: isDir && index in files ? index : null,
        children: isDir ? listTree(path) : [],
      };
    });
}

// Moves a file or a whole folder, refusing an existing target as the back end does.
function renameOnDisk({ oldPath, newPath }: Record<string, string>) {
  const taken = Object.keys(files).some((p) => p === newPath || p.startsWith(newPath + "/"));
  if (taken) throw `target already exists: ${newPath}`;
  for (const p of Object.keys(files)) {
    if (p !== oldPath && !p.startsWith(oldPath + "/")) continue;
    files[newPath + p.slice(oldPath.length)] = files[p];
    delete files[p];
  }
  return null;
}

const row = (path: string) => host.querySelector(`.tree-row[data-path="${path}"]`) as HTMLElement;
const header = () => host.querySelector(".tree-header") as HTMLElement;

// Fires one drag event the way the browser does; answers whether the target took it.
function fire(el: HTMLElement, type: string): boolean {
  const e = new Event(type, { bubbles: true, cancelable: true });
  el.dispatchEvent(e);
  return e.defaultPrevented;
}

async function drag(from: string, onto: HTMLElement): Promise<boolean> {
  let taken = false;
  await act(async () => {
    fire(row(from), "dragstart");
    taken = fire(onto, "dragover");
    if (taken) fire(onto, "drop");
    fire(row(from) ?? onto, "dragend");
  });
  await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
  return taken;
}

beforeEach(async () => {
  files = {
    "/w/a.md": "A",
    "/w/docs/.gitkeep": "",
    "/w/docs/inner/b.md": "B",
    "/w/notes/index.md": "N",
    "/w/notes/c.md": "C",
    "/w/other/a.md": "other A",
  };
  bridge = installBridge({
    ...memoryPages(files),
    rename_page: renameOnDisk,
    list_pages: ({ dir }) => listTree(dir),
    demote_to_leaf: ({ nodeDir }) => {
      files[`${nodeDir}.md`] = files[`${nodeDir}/index.md`];
      delete files[`${nodeDir}/index.md`];
      return { old_content_path: `${nodeDir}/index.md`, new_content_path: `${nodeDir}.md` };
    },
  });
  clearSelfWritesForTests();
  resetTabsStoreForTests();
  useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false });
  useWikiTreeStore.setState({
    wikiDir: "/w",
    pageTree: listTree("/w"),
    expandedPaths: new Set(["/w/docs", "/w/docs/inner", "/w/notes", "/w/other"]),
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<WikiTreePanel />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe("moves by drag and drop in the wiki tree", () => {
  test("a page dropped on a folder moves there; its open tab and the tree follow", async () => {
    await act(() => useTabsStore.getState().openDocByPath("/w/notes/c.md", "c"));
    expect(await drag("/w/notes/c.md", row("/w/docs"))).toBe(true);
    expect(bridge.named("rename_page").map((c) => c.args)).toEqual([
      { oldPath: "/w/notes/c.md", newPath: "/w/docs/c.md" },
    ]);
    expect(files["/w/docs/c.md"]).toBe("C");
    expect(useTabsStore.getState().tabs.map((t) => t.path)).toEqual(["/w/docs/c.md"]);
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/docs/c.md");
    expect(row("/w/docs/c.md")).not.toBeNull();
    // The section that only its index page is left in becomes a page again.
    expect(files["/w/notes.md"]).toBe("N");
  });

  test("a folder dropped on the header moves to the top level with the open pages inside it", async () => {
    await act(() => useTabsStore.getState().openDocByPath("/w/docs/inner/b.md", "b"));
    expect(await drag("/w/docs/inner", header())).toBe(true);
    expect(files["/w/inner/b.md"]).toBe("B");
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/inner/b.md");
    expect(useTabsStore.getState().tabs.map((t) => t.path)).toEqual(["/w/inner/b.md"]);
  });

  test.each([
    ["a folder onto itself", "/w/docs", "/w/docs"],
    ["a folder onto its own descendant", "/w/docs", "/w/docs/inner"],
    ["a page onto the folder it is in", "/w/docs/inner/b.md", "/w/docs/inner"],
  ])("%s is refused before anything is called", async (_name, from, onto) => {
    expect(await drag(from, row(onto))).toBe(false);
    expect(bridge.named("rename_page")).toHaveLength(0);
    expect(row(onto).classList.contains("drop-target")).toBe(false);
  });

  test("a page dropped on a plain page is not taken", async () => {
    expect(await drag("/w/docs/inner/b.md", row("/w/a.md"))).toBe(false);
    expect(bridge.named("rename_page")).toHaveLength(0);
  });

  test("a name taken in the target folder is refused with the back end's message; nothing changes", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await drag("/w/a.md", row("/w/other"));
    expect(errors).toHaveBeenCalledWith("Failed to move:", "target already exists: /w/other/a.md");
    expect(files).toMatchObject({ "/w/a.md": "A", "/w/other/a.md": "other A" });
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/a.md");
  });

  test("unsaved edits of the open page are written before it moves, never to the old path after", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await act(() => useTabsStore.getState().openDocByPath("/w/docs/inner/b.md", "b"));
      act(() => {
        useCurrentDocStore.getState().setContent("B edited");
        useTabsStore.getState().markCurrentDirty();
      });
      await drag("/w/docs", row("/w/other"));
      await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
      expect(files["/w/other/docs/inner/b.md"]).toBe("B edited");
      expect(Object.keys(files).filter((p) => p.startsWith("/w/docs"))).toEqual([]);
      expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/other/docs/inner/b.md", isDirty: false });
    } finally {
      vi.useRealTimers();
    }
  });

  test("drags that did not start in the tree are not taken", async () => {
    let taken = true;
    await act(async () => void (taken = fire(row("/w/docs"), "dragover")));
    expect(taken).toBe(false);
  });
});

test.each([
  ["page into another folder", "/w/a.md", false, "/w/docs", "move"],
  ["page to the top level", "/w/docs/x.md", false, "/w", "move"],
  ["page where it is", "/w/docs/x.md", false, "/w/docs", "same-place"],
  ["folder into a sibling whose name starts alike", "/w/docs", true, "/w/docs2", "move"],
  ["folder into itself", "/w/docs", true, "/w/docs", "into-itself"],
  ["folder into a grandchild", "/w/docs", true, "/w/docs/a/b", "into-itself"],
])("checkMove: %s", (_name, path, isDir, folder, expected) => {
  const node: TreeNode = { name: path.split("/").pop()!, path, is_dir: isDir, content_path: null, children: [] };
  expect(checkMove(node, folder)).toBe(expected);
});

describe("renaming the open page from its header", () => {
  test("the edits' latest text is written before the move; a key typed during the move is kept", async () => {
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    const editor = testEditor();
    act(() => editor.type("A edited"));
    const rename = bridge.handlers.rename_page!;
    bridge.handlers.rename_page = (args) => {
      editor.type("A edited!");
      return rename(args);
    };
    await act(() => renameFromHeader("Renamed"));
    expect(bridge.named("write_page").map((c) => c.args)).toEqual([{ path: "/w/a.md", content: "A edited" }]);
    expect(files["/w/Renamed.md"]).toBe("A edited");
    // The editor reloads from the store's text under the new path.
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/Renamed.md", content: "A edited!", isDirty: true });
  });

  // The one rename path writes pending edits first, with the check for outside changes.
  test.each([
    ["edits are written to the page before it moves", false, "Ok", "A edited"],
    ["a page another program changed asks first; Cancel keeps the disk's text", true, "Cancel", "A from elsewhere"],
    ["a page another program changed asks first; Ok keeps the edits", true, "Ok", "A edited"],
  ])("%s", async (_name, outside, answer, expected) => {
    clearOutsideChangesForTests();
    bridge.handlers["plugin:dialog|message"] = () => answer;
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    act(() => {
      useCurrentDocStore.getState().setContent("A edited");
      useTabsStore.getState().markCurrentDirty();
    });
    if (outside) {
      files["/w/a.md"] = "A from elsewhere";
      noteOutsideChange("/w/a.md");
    }
    await act(() => renameFromHeader("Renamed"));
    expect(files["/w/Renamed.md"]).toBe(expected);
    expect("/w/a.md" in files).toBe(false);
    expect(bridge.named("plugin:dialog|message").length).toBe(outside ? 1 : 0);
    const tab = useTabsStore.getState().tabs.find((t) => t.id === useTabsStore.getState().activeTabId);
    expect(tab).toMatchObject({ path: "/w/Renamed.md", title: "Renamed", isDirty: false });
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/Renamed.md", isDirty: false });
  });
});

describe("a rename that fails", () => {
  // Each place a rename starts from logs in its own words; the page keeps its name and its edits.
  const starts: [string, () => Promise<unknown>, string, string][] = [
    ["the tree", () => renameNode(pageNode("/w/a.md"), "Renamed", []), "Failed to rename:", "Failed to rename:"],
    ["the page list", () => renameFromList("/w/a.md", "Renamed"), "Failed to rename file:", "Failed to rename file:"],
    ["the header", () => renameFromHeader("Renamed").catch(() => undefined), "Pre-rename flush failed:", "Rename failed:"],
  ];

  test.each(starts)("from %s: a failed write of the edits first stops it", async (_from, start, flushLog) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    act(() => testEditor().type("A edited"));
    bridge.handlers.write_page = () => {
      throw "No space left on device (os error 28)";
    };
    await act(start);
    expect(errors.mock.calls).toEqual([[flushLog, "No space left on device (os error 28)"]]);
    expect(bridge.named("rename_page")).toHaveLength(0);
    expect(files["/w/a.md"]).toBe("A");
    const tab = useTabsStore.getState().tabs[0];
    expect(tab).toMatchObject({ path: "/w/a.md", isDirty: true, isError: true });
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/a.md", content: "A edited", isDirty: true });
  });

  test.each(starts)("from %s: a refused move is logged and changes nothing", async (_from, start, _flushLog, renameLog) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    files["/w/Renamed.md"] = "taken";
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await act(start);
    expect(errors.mock.calls).toEqual([[renameLog, "target already exists: /w/Renamed.md"]]);
    expect(files).toMatchObject({ "/w/a.md": "A", "/w/Renamed.md": "taken" });
    expect(useTabsStore.getState().tabs[0]).toMatchObject({ path: "/w/a.md", title: "a" });
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/a.md");
  });
});

describe("deleting a page from the tree", () => {
  // The press and all that it starts, up to the last command's answer, inside one act.
  const press = (el: Element, button: number) =>
    act(async () => {
      el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
      await new Promise((r) => setTimeout(r, 10));
    });

  test.each([
    ["the last page of a section turns the section back into a page", {}, true],
    ["a page with a sibling left keeps the section", { "/w/notes/d.md": "D" }, false],
  ])("%s", async (_name, extra, demoted) => {
    Object.assign(files, extra);
    act(() => useWikiTreeStore.setState({ pageTree: listTree("/w") }));
    bridge.handlers["plugin:dialog|message"] = () => "Ok";
    await act(() => useTabsStore.getState().openDocByPath("/w/notes/index.md", "notes"));
    await press(row("/w/notes/c.md"), 2);
    await press([...host.querySelectorAll(".ctx-menu-item")].find((e) => e.textContent === "删除")!, 0);
    expect("/w/notes/c.md" in files).toBe(false);
    expect(bridge.named("demote_to_leaf").map((c) => c.args)).toEqual(demoted ? [{ nodeDir: "/w/notes" }] : []);
    const page = demoted ? "/w/notes.md" : "/w/notes/index.md";
    expect(files[page]).toBe("N");
    expect(useTabsStore.getState().tabs.map((t) => t.path)).toEqual([page]);
    expect(useCurrentDocStore.getState().currentPath).toBe(page);
    expect(row(demoted ? "/w/notes.md" : "/w/notes") !== null).toBe(true);
  });
});

describe("a new child page", () => {
  const added = "/w/a/未命名文档.md";

  // The back end's promote: the page becomes the index page of a folder of its name.
  beforeEach(() => {
    useCurrentDocStore.setState({ focusTitle: false });
    bridge.handlers.promote_to_section = ({ path }) => {
      const dir = path.slice(0, -".md".length);
      files[`${dir}/index.md`] = files[path];
      delete files[path];
      return { old_content_path: path, new_content_path: `${dir}/index.md`, node_dir: dir };
    };
  });

  test("turns the page into a section and opens the empty page in its tab, caret in the title", async () => {
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await act(() => newChildPage(pageNode("/w/a.md"), true));
    expect(files).toMatchObject({ "/w/a/index.md": "A", [added]: "" });
    expect("/w/a.md" in files).toBe(false);
    expect(useTabsStore.getState().tabs.map((t) => t.path)).toEqual([added]);
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: added, content: "", isDirty: false, focusTitle: true });
    expect(row("/w/a")).not.toBeNull();
  });

  test("a page opened and typed into while the new tab's cloud check runs keeps its text and edits", async () => {
    // A signed-in cloud check of the new page that answers only when the test says so.
    let answer!: () => void;
    const check = new Promise<void>((r) => (answer = r));
    const refresh = syncRuntime.refreshDocFromCloud.bind(syncRuntime);
    const spy = vi.spyOn(syncRuntime, "refreshDocFromCloud").mockImplementation((p) => (p === added ? check : refresh(p)));
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    let adding!: Promise<void>;
    await act(async () => {
      adding = newChildPage(pageNode("/w/a.md"), true);
      await vi.waitFor(() => expect(spy).toHaveBeenCalledWith(added));
    });
    await act(() => useTabsStore.getState().openDocByPath("/w/notes/c.md", "c", true));
    act(() => testEditor().type("C edited"));
    await act(async () => {
      answer();
      await adding;
    });
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/notes/c.md", isDirty: true, focusTitle: false });
    expect(useCurrentDocStore.getState().pullText()).toBe("C edited");
    const active = useTabsStore.getState().tabs.find((t) => t.id === useTabsStore.getState().activeTabId);
    expect(active).toMatchObject({ path: "/w/notes/c.md", isDirty: true });
    expect(files["/w/notes/c.md"]).toBe("C");
  });

  test("the cloud's copy brought by the new tab's cloud check stays shown, caret in the title", async () => {
    // A page of that name on the account: the check writes it and shows it, as a pull does.
    vi.spyOn(syncRuntime, "refreshDocFromCloud").mockImplementation(async (p) => {
      if (p !== added) return;
      files[added] = "from the cloud";
      useCurrentDocStore.getState().setContentClean("from the cloud");
    });
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await act(() => newChildPage(pageNode("/w/a.md"), true));
    expect(useCurrentDocStore.getState()).toMatchObject({
      currentPath: added,
      content: "from the cloud",
      isDirty: false,
      focusTitle: true,
    });
    expect(files[added]).toBe("from the cloud");
  });
});

describe("the open page's row", () => {
  test("is the one row marked, and the mark follows the page opened or switched to", async () => {
    const marked = () => [...host.querySelectorAll(".tree-row.active")].map((r) => (r as HTMLElement).dataset.path);
    expect(marked()).toEqual([]);
    for (const path of ["/w/a.md", "/w/notes/c.md", "/w/docs/inner/b.md"]) {
      await act(() => useTabsStore.getState().openDocByPath(path, "x", true));
      expect(marked()).toEqual([path]);
    }
    await act(() => useTabsStore.getState().switchTab(useTabsStore.getState().tabs[1].id));
    expect(marked()).toEqual(["/w/a.md"]);
  });
});
