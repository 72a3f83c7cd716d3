// @vitest-environment jsdom
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, memoryPages } from "../commands/testBridge";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { clearOutsideChangesForTests } from "../stores/outsideChanges";
import { resetTabsStoreForTests, useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { testEditor } from "../stores/testEditor";
import { clearSelfWritesForTests, markSelfWrite } from "../sync/selfWrites";
import { useAutosave } from "./autosave";
import { onFileChanged } from "./fileChangedListener";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const doc = () => useCurrentDocStore.getState();
const activeTab = () => useTabsStore.getState().tabs.find((t) => t.id === useTabsStore.getState().activeTabId)!;

let files: Record<string, string>;
let bridge: ReturnType<typeof installBridge>;
let root: Root;

function Host() {
  useAutosave();
  return null;
}

async function type(text: string) {
  await act(async () => {
    doc().setContent(text);
    useTabsStore.getState().markCurrentDirty();
  });
}
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(async () => {
  vi.useFakeTimers();
  files = { "/w/a.md": "A" };
  bridge = installBridge({ ...memoryPages(files), list_pages: () => [] });
  clearSelfWritesForTests();
  clearOutsideChangesForTests();
  resetTabsStoreForTests();
  useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [] });
  useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, pendingRead: null });
  await useTabsStore.getState().openDocByPath("/w/a.md", "a");
  const el = document.createElement("div");
  root = createRoot(el);
  await act(async () => root.render(createElement(Host)));
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

describe("autosave", () => {
  test("typing writes nothing until 500 ms after the last keystroke, then once", async () => {
    await type("A1");
    await advance(300);
    await type("A12");
    await advance(499);
    expect(bridge.named("write_page")).toHaveLength(0);
    await advance(1);
    expect(bridge.named("write_page")).toHaveLength(1);
    expect(files["/w/a.md"]).toBe("A12");
    expect(doc().isDirty).toBe(false);
    expect(activeTab()).toMatchObject({ isDirty: false, isError: false });
  });

  test("a failed save keeps the edits, marks the tab and the next edit saves again", async () => {
    bridge.handlers.write_page = () => Promise.reject("disk full");
    await type("A1");
    await advance(500);
    expect(doc()).toMatchObject({ isDirty: true, content: "A1" });
    expect(activeTab().isError).toBe(true);
    bridge.handlers.write_page = memoryPages(files).write_page;
    await type("A12");
    await advance(500);
    expect(files["/w/a.md"]).toBe("A12");
    expect(activeTab().isError).toBe(false);
  });

  // Typed as text, or reported as the editor does, with a reader of its text.
  const byReader = () => {
    const editor = testEditor();
    return (text: string) => act(async () => editor.type(text));
  };
  test.each([
    ["text", () => type],
    ["a reader", byReader],
  ])("%s typed while a save runs stays dirty and is written by the next save", async (_name, typist) => {
    const typeNow = typist();
    let finish!: () => void;
    bridge.handlers.write_page = ({ path, content }) =>
      new Promise((r) =>
        (finish = () => {
          files[path] = content;
          r(null);
        }),
      );
    await typeNow("A1");
    await advance(500);
    await typeNow("A12");
    finish();
    await advance(0);
    expect(files["/w/a.md"]).toBe("A1");
    expect(doc().isDirty).toBe(true);
    expect(activeTab().isDirty).toBe(true);
    bridge.handlers.write_page = memoryPages(files).write_page;
    await advance(500);
    expect(files["/w/a.md"]).toBe("A12");
    expect(doc().isDirty).toBe(false);
  });

  test("the watcher's report of our own write, arriving before the write's reply, is not an outside change", async () => {
    const write = memoryPages(files).write_page;
    bridge.handlers.write_page = async (args) => {
      write(args);
      // The user types on while the report comes in; the page is dirty again at that moment.
      doc().setContent(`${args.content}+`);
      await onFileChanged({ path: args.path, kind: "modify" });
      return null;
    };
    await type("A1");
    await advance(500);
    await type("A12");
    await advance(500);
    expect(bridge.named("plugin:dialog|message")).toHaveLength(0);
    expect(bridge.named("write_page").map((c) => c.args.content)).toEqual(["A1", "A12"]);
    expect(bridge.named("read_page")).toHaveLength(1);
  });

  test("an outside change of a page with unsaved edits asks before it is overwritten", async () => {
    bridge.handlers["plugin:dialog|message"] = () => "Cancel";
    await type("mine");
    files["/w/a.md"] = "theirs";
    await act(() => onFileChanged({ path: "/w/a.md", kind: "modify" }));
    expect(doc().content).toBe("mine");
    await advance(500);
    expect(bridge.named("plugin:dialog|message")).toHaveLength(1);
    expect(files["/w/a.md"]).toBe("theirs");
    expect(doc()).toMatchObject({ content: "theirs", isDirty: false });
  });

  test("answering Ok writes the edits over the outside change", async () => {
    bridge.handlers["plugin:dialog|message"] = () => "Ok";
    await type("mine");
    await act(() => onFileChanged({ path: "/w/a.md", kind: "modify" }));
    await advance(500);
    expect(files["/w/a.md"]).toBe("mine");
  });
});

// The editor reports each edit with a reader of its text: the text is read when it is saved.
describe("edits read at the save", () => {
  test("typing reads no text; the save 500 ms after the last key reads and writes the latest once", async () => {
    const editor = testEditor();
    await act(async () => editor.type("A1"));
    await advance(300);
    await act(async () => editor.type("A12"));
    await advance(499);
    expect(editor.reads).toBe(0);
    await advance(1);
    expect(editor.reads).toBe(1);
    expect(bridge.named("write_page").map((c) => c.args.content)).toEqual(["A12"]);
    expect(doc()).toMatchObject({ isDirty: false, content: "A12" });
    expect(activeTab().isDirty).toBe(false);
  });

  test("a failed save keeps the text read; closing the tab then writes the latest text", async () => {
    const editor = testEditor();
    bridge.handlers.write_page = () => Promise.reject("disk full");
    await act(async () => editor.type("A1"));
    await advance(500);
    expect(doc()).toMatchObject({ isDirty: true, content: "A1" });
    await act(async () => editor.type("A12"));
    bridge.handlers.write_page = memoryPages(files).write_page;
    await act(() => useTabsStore.getState().closeTab(activeTab().id));
    expect(files["/w/a.md"]).toBe("A12");
  });

  test("leaving the web page writes the latest text at once", async () => {
    const editor = testEditor();
    await act(async () => editor.type("A1"));
    await act(async () => void window.dispatchEvent(new Event("pagehide")));
    expect(bridge.named("write_page").map((c) => c.args.content)).toEqual(["A1"]);
    expect(editor.reads).toBe(1);
  });

  test("an outside change asks before the edits are written; Cancel shows the disk's text", async () => {
    const editor = testEditor();
    bridge.handlers["plugin:dialog|message"] = () => "Cancel";
    await act(async () => editor.type("mine"));
    files["/w/a.md"] = "theirs";
    await act(() => onFileChanged({ path: "/w/a.md", kind: "modify" }));
    await advance(500);
    expect(bridge.named("plugin:dialog|message")).toHaveLength(1);
    expect(files["/w/a.md"]).toBe("theirs");
    expect(doc()).toMatchObject({ content: "theirs", isDirty: false, pendingRead: null });
  });
});

describe("outside changes", () => {
  test.each([
    ["reported 1,200 ms after our write it is ignored", 1200, "A"],
    ["reported 1,600 ms after our write the clean page reloads", 1600, "disk"],
  ])("%s", async (_name, delay, shown) => {
    markSelfWrite("/w/a.md");
    files["/w/a.md"] = "disk";
    await advance(delay);
    await act(() => onFileChanged({ path: "/w/a.md", kind: "modify" }));
    expect(doc().content).toBe(shown);
  });

  test("creations and removals refresh the tree; a modify of another page does nothing", async () => {
    await act(() => onFileChanged({ path: "/w/new.md", kind: "create" }));
    await act(() => onFileChanged({ path: "/w/other.md", kind: "modify" }));
    await act(() => onFileChanged({ path: "/w/gone.md", kind: "remove" }));
    expect(bridge.named("list_pages")).toHaveLength(2);
    expect(bridge.named("read_page")).toHaveLength(1);
  });

  test("removing the open page keeps its text; the next edit writes it again", async () => {
    delete files["/w/a.md"];
    await act(() => onFileChanged({ path: "/w/a.md", kind: "remove" }));
    expect(doc()).toMatchObject({ content: "A", isDirty: false });
    await type("A again");
    await advance(500);
    expect(files["/w/a.md"]).toBe("A again");
  });
});
