// @vitest-environment jsdom
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, memoryPages, settle } from "../commands/testBridge";
import type { TreeNode } from "../commands/types";
import { useCurrentDocStore } from "./currentDocStore";
import { resetTabsStoreForTests, tabKindForPath, useTabsStore } from "./tabsStore";
import { testEditor } from "./testEditor";
import { useWikiTreeStore } from "./wikiTreeStore";

const tabs = () => useTabsStore.getState();
const doc = () => useCurrentDocStore.getState();
const activeTab = () => tabs().tabs.find((t) => t.id === tabs().activeTabId)!;
const file = (path: string): TreeNode => ({ name: path.split("/").pop()!, path, is_dir: false, content_path: path, children: [] });

let files: Record<string, string>;
let bridge: ReturnType<typeof installBridge>;

beforeEach(() => {
  files = { "/w/a.md": "A", "/w/b.md": "B", "/w/c.md": "C", "/w/sub/d.md": "D" };
  bridge = installBridge({ ...memoryPages(files), list_pages: () => [file("/w/a.md")] });
  resetTabsStoreForTests();
  useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, isLoading: false, pendingRead: null });
  useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [file("/w/a.md"), { ...file("/w/sub"), is_dir: true, children: [file("/w/sub/d.md")] }] });
});

test.each([
  ["", "markdown"],
  ["/w/doc.pdf", "pdf"],
  ["/w/photo.PNG", "image"],
  ["/w/x.webp", "image"],
  ["/w/notes.txt", "markdown"],
  ["/w/noext", "markdown"],
])("the kind of %j is %s", (path, kind) => {
  expect(tabKindForPath(path)).toBe(kind);
});

describe("opening", () => {
  test("a page already open is activated, even when a new tab is asked for", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    await tabs().openDocByPath("/w/a.md", "a", true);
    expect(tabs().tabs.map((t) => t.path)).toEqual(["/w/a.md", "/w/b.md"]);
    expect(activeTab().path).toBe("/w/a.md");
    expect(doc()).toMatchObject({ currentPath: "/w/a.md", content: "A", isDirty: false });
  });

  test("an image opens in its own kind of tab and reads nothing", async () => {
    await tabs().openTab("/w/p.png", "p.png", "", true);
    expect(activeTab().kind).toBe("image");
    expect(bridge.named("read_page")).toHaveLength(0);
  });

  test("opening never writes", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    await tabs().switchTab(tabs().tabs[0].id);
    expect(bridge.named("write_page")).toHaveLength(0);
  });

  test("a read answer that arrives after a switch changes nothing", async () => {
    let release!: () => void;
    bridge.handlers.read_page = ({ path }) =>
      path === "/w/a.md"
        ? new Promise((r) => (release = () => r({ path, content: "A" })))
        : { path, content: files[path] };
    const first = tabs().openDocByPath("/w/a.md", "a");
    await settle();
    await tabs().openDocByPath("/w/b.md", "b", true);
    release();
    await first;
    expect(doc()).toMatchObject({ currentPath: "/w/b.md", content: "B" });
  });

  test("typing into a page and opening another in a new tab writes the first page first", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    doc().setContent("A edited");
    tabs().markCurrentDirty();
    await tabs().openDocByPath("/w/b.md", "b", true);
    expect(files["/w/a.md"]).toBe("A edited");
    expect(bridge.calls.findIndex((c) => c.cmd === "write_page")).toBeLessThan(
      bridge.calls.findIndex((c) => c.cmd === "read_page" && c.args.path === "/w/b.md"),
    );
    expect(tabs().tabs[0]).toMatchObject({ isDirty: false, isError: false });
  });

  test("a failed write while leaving marks the tab and the switch goes on", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    doc().setContent("A edited");
    bridge.handlers.write_page = () => Promise.reject("read-only file system");
    await tabs().openDocByPath("/w/b.md", "b", true);
    expect(tabs().tabs[0].isError).toBe(true);
    expect(activeTab().path).toBe("/w/b.md");
  });

  test("a failed read marks the tab and ends loading; the retry reads again", async () => {
    await tabs().openDocByPath("/w/missing.md", "missing");
    expect(activeTab().isError).toBe(true);
    expect(doc().isLoading).toBe(false);
    files["/w/missing.md"] = "now here";
    await tabs().reloadActiveDoc();
    expect(activeTab().isError).toBe(false);
    expect(doc().content).toBe("now here");
  });
});

describe("closing", () => {
  async function threeTabs() {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    await tabs().openDocByPath("/w/c.md", "c", true);
  }

  test("the active middle tab gives way to its right neighbour; the last to the new last", async () => {
    await threeTabs();
    await tabs().switchTab(tabs().tabs[1].id);
    await tabs().closeTab(tabs().activeTabId);
    expect(activeTab().path).toBe("/w/c.md");
    expect(doc().content).toBe("C");
    await tabs().closeTab(tabs().activeTabId);
    expect(activeTab().path).toBe("/w/a.md");
  });

  test("closing a background tab writes nothing and leaves the open page alone", async () => {
    await threeTabs();
    doc().setContent("C edited");
    await tabs().closeTab(tabs().tabs[0].id);
    expect(bridge.named("write_page")).toHaveLength(0);
    expect(doc()).toMatchObject({ currentPath: "/w/c.md", content: "C edited", isDirty: true });
  });

  test("closing the active dirty page writes it", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    doc().setContent("A edited");
    await tabs().closeTab(tabs().activeTabId);
    expect(files["/w/a.md"]).toBe("A edited");
    expect(tabs().tabs).toHaveLength(1);
    expect(activeTab().path).toBe("");
  });

  test("the tab that becomes active is read as any other, and marked when its read fails", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    bridge.handlers.read_page = () => {
      throw "No such file or directory (os error 2)";
    };
    await tabs().closeTab(tabs().activeTabId);
    expect(activeTab()).toMatchObject({ path: "/w/a.md", isError: true });
    expect(doc()).toMatchObject({ currentPath: "/w/a.md", isLoading: false, isDirty: false });
  });

  test.each([
    ["Cancel keeps the tab open with its edits, marked", "Cancel", 2],
    ["Ok closes it", "Ok", 1],
  ])("a failed write of the closing page asks first: %s", async (_name, answer, left) => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    doc().setContent("B edited");
    bridge.handlers.write_page = () => {
      throw "No space left on device (os error 28)";
    };
    bridge.handlers["plugin:dialog|message"] = () => answer;
    await tabs().closeTab(tabs().activeTabId);
    expect(bridge.named("plugin:dialog|message")).toHaveLength(1);
    expect(tabs().tabs).toHaveLength(left);
    if (left === 2) {
      expect(activeTab()).toMatchObject({ path: "/w/b.md", isError: true });
      expect(doc()).toMatchObject({ currentPath: "/w/b.md", content: "B edited", isDirty: true });
    }
  });

  test.each([
    ["an empty blank tab closes at once", "", "", "closed"],
    ["a title of blanks only closes at once", "   ", "", "closed"],
    ["a draft with text asks", "", "some text", "needs-confirm"],
    ["a draft with a title asks", "Plan", "", "needs-confirm"],
  ])("%s", async (_name, title, text, result) => {
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    tabs().setDraftTitle(id, title);
    doc().setContent(text);
    expect(await tabs().closeTab(id)).toBe(result);
    if (result === "closed") expect(tabs().tabs).toHaveLength(1);
  });

  test("requestClose on a draft with text waits for the dialog; discarding closes it", async () => {
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    doc().setContent("draft text");
    await tabs().requestClose(id);
    expect(tabs().confirmingCloseId).toBe(id);
    tabs().cancelClose();
    await tabs().closeTab(id, { force: true });
    expect(tabs().tabs.map((t) => t.id)).not.toContain(id);
  });
});

// Each operation that makes a tab active logs a failed read in its own words.
test.each([
  ["opening", "loadDocContent: readPage failed", () => tabs().openDocByPath("/w/b.md", "b", true)],
  ["switching", "switchTab: readPage failed", () => tabs().switchTab(tabs().tabs[0].id)],
  ["closing the active tab", "Failed to load tab on close:", () => tabs().closeTab(tabs().activeTabId)],
] as const)("a failed read when %s logs %j", async (_name, log, act) => {
  await tabs().openDocByPath("/w/a.md", "a");
  if (!log.startsWith("loadDocContent")) await tabs().openDocByPath("/w/c.md", "c", true);
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  bridge.handlers.read_page = () => {
    throw "Permission denied (os error 13)";
  };
  await act();
  expect(errors.mock.calls).toEqual([[log, "Permission denied (os error 13)"]]);
  errors.mockRestore();
});

test("switching between two drafts keeps each one's text", async () => {
  const first = tabs().activeTabId;
  tabs().setTabHome(first, false);
  doc().setContent("one");
  await tabs().newBlankTab();
  const second = tabs().activeTabId;
  tabs().setTabHome(second, false);
  doc().setContent("two");
  await tabs().switchTab(first);
  expect(doc().content).toBe("one");
  await tabs().switchTab(second);
  expect(doc().content).toBe("two");
});

// The editor's text is read when the tab is left: every way of leaving gets the latest text.
describe("leaving a page with edits not read yet", () => {
  test.each([
    ["closing it", () => tabs().closeTab(tabs().activeTabId)],
    ["switching to another tab", () => tabs().switchTab(tabs().tabs[0].id)],
    ["opening another page in it", () => tabs().openDocByPath("/w/c.md", "c")],
    ["opening a new blank tab", () => tabs().newBlankTab()],
  ])("%s writes the latest text", async (_name, leave) => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    const editor = testEditor();
    editor.type("B1");
    editor.type("B12");
    await leave();
    expect(files["/w/b.md"]).toBe("B12");
    expect(bridge.named("write_page")).toHaveLength(1);
    expect(tabs().tabs.find((t) => t.path === "/w/b.md")?.isDirty ?? false).toBe(false);
  });

  test.each([
    ["closing it", () => tabs().closeTab(tabs().activeTabId)],
    ["switching to another tab", () => tabs().switchTab(tabs().tabs[0].id)],
  ])("%s while a key is typed during its write writes that key too", async (_name, leave) => {
    await tabs().openDocByPath("/w/a.md", "a");
    await tabs().openDocByPath("/w/b.md", "b", true);
    const editor = testEditor();
    editor.type("B1");
    const write = memoryPages(files).write_page;
    bridge.handlers.write_page = (args) => {
      if (args.content === "B1") editor.type("B12");
      return write(args);
    };
    await leave();
    expect(bridge.named("write_page").map((c) => c.args.content)).toEqual(["B1", "B12"]);
    expect(files["/w/b.md"]).toBe("B12");
  });

  test("a close whose write fails, kept open by the user, keeps the latest text dirty", async () => {
    await tabs().openDocByPath("/w/a.md", "a");
    const editor = testEditor();
    editor.type("A1");
    bridge.handlers.write_page = () => Promise.reject("disk full");
    bridge.handlers["plugin:dialog|message"] = () => "Cancel";
    expect(await tabs().closeTab(tabs().activeTabId)).toBe("none");
    expect(activeTab()).toMatchObject({ path: "/w/a.md", isError: true });
    expect(doc()).toMatchObject({ content: "A1", isDirty: true });
  });

  test("a draft's text not read yet asks before closing and is kept when another tab is opened", async () => {
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    const editor = testEditor();
    editor.type("draft text");
    expect(await tabs().closeTab(id)).toBe("needs-confirm");
    editor.type("draft text 2");
    await tabs().openDocByPath("/w/a.md", "a", true);
    expect(tabs().tabs.find((t) => t.id === id)?.draftContent).toBe("draft text 2");
  });

  test("committing a draft writes its latest text; a key typed during the write stays dirty and shown", async () => {
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    tabs().setDraftTitle(id, "notes");
    const editor = testEditor();
    editor.type("body");
    const write = memoryPages(files).write_page;
    bridge.handlers.write_page = (args) => {
      editor.type("body!");
      return write(args);
    };
    await tabs().tryCommit(id);
    expect(files["/w/notes.md"]).toBe("body");
    // The editor reloads from the store's text when its path changes: the key is in it.
    expect(doc()).toMatchObject({ currentPath: "/w/notes.md", content: "body!", isDirty: true });
  });
});

test("a new blank tab takes the folder of the page it was opened from", async () => {
  await tabs().openDocByPath("/w/sub/d.md", "d");
  await tabs().newBlankTab();
  expect(activeTab().draftFolder).toBe("sub");
});

describe("committing a draft", () => {
  test.each([
    ["a trimmed title makes the page in the draft's folder", "  notes ", "sub", "/w/sub/notes.md"],
    ["a title with a slash stays a draft", "a/b", "", null],
    ["a title starting with a dot stays a draft", ".hidden", "", null],
    ["a title naming an existing page in that folder stays a draft", "d", "sub", null],
    ["the same title in another folder is fine", "d", "", "/w/d.md"],
  ])("%s", async (_name, title, folder, path) => {
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    tabs().setDraftFolder(id, folder);
    tabs().setDraftTitle(id, title);
    doc().setContent("body");
    await tabs().tryCommit(id);
    if (path) {
      expect(files[path]).toBe("body");
      expect(activeTab()).toMatchObject({ path, title: title.trim() });
      expect(activeTab().draftTitle).toBeUndefined();
      expect(doc()).toMatchObject({ currentPath: path, isDirty: false });
    } else {
      expect(bridge.named("write_page")).toHaveLength(0);
      expect(activeTab().path).toBe("");
    }
  });

  test("a failed write keeps the draft with its title and text", async () => {
    bridge.handlers.write_page = () => Promise.reject("denied");
    const id = tabs().activeTabId;
    tabs().setTabHome(id, false);
    tabs().setDraftTitle(id, "x");
    doc().setContent("keep me");
    await tabs().tryCommit(id);
    expect(activeTab()).toMatchObject({ path: "", draftTitle: "x" });
    expect(doc().content).toBe("keep me");
  });
});
