// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, memoryPages } from "../commands/testBridge";
import type { PageMeta } from "../commands/types";
import { useCurrentDocStore } from "../stores/currentDocStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { DocHeader } from "./DocHeader";
import { DocumentPane, renameFromHeader } from "./DocumentPane";
import { PageListPanel } from "./PageListPanel";
import { TabStrip } from "./TabStrip";
import { resetTabsStoreForTests, useTabsStore } from "../stores/tabsStore";
import { testEditor } from "../stores/testEditor";
import { lastPart } from "./paths";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const render = (el: React.ReactNode) => act(async () => root.render(el));
const $ = (s: string) => host.querySelector(s) as HTMLElement;
function setValue(el: HTMLInputElement | HTMLTextAreaElement, v: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, v);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
const key = (el: HTMLElement, k: string) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));

describe("DocHeader", () => {
  test.each([
    ["Enter renames", "Enter", ["New"]],
    ["Escape restores and renames nothing", "Escape", []],
  ])("%s", async (_name, k, renames) => {
    const onRename = vi.fn(async (_title: string) => undefined);
    await render(<DocHeader title="Old" onRename={onRename} />);
    const field = $(".doc-header-title") as HTMLTextAreaElement;
    field.focus();
    await act(async () => setValue(field, "New"));
    await act(async () => key(field, k));
    expect(onRename.mock.calls.map((c) => c[0])).toEqual(renames);
    if (k === "Escape") expect(field.value).toBe("Old");
  });

  test("a blank or unchanged title renames nothing", async () => {
    const onRename = vi.fn(async (_title: string) => undefined);
    await render(<DocHeader title="Old" onRename={onRename} />);
    const field = $(".doc-header-title") as HTMLTextAreaElement;
    for (const text of ["   ", "Old"]) {
      field.focus();
      await act(async () => setValue(field, text));
      await act(async () => field.blur());
    }
    expect(onRename).not.toHaveBeenCalled();
    expect(field.value).toBe("Old");
  });

  test("a draft passes its trimmed title, also when empty", async () => {
    const commit = vi.fn();
    await render(<DocHeader title="" draftMode onTitleCommit={commit} />);
    const field = $(".doc-header-title") as HTMLTextAreaElement;
    expect(field.placeholder).toBe("未命名");
    field.focus();
    await act(async () => setValue(field, "  Plan "));
    await act(async () => field.blur());
    field.focus();
    await act(async () => setValue(field, ""));
    await act(async () => field.blur());
    expect(commit.mock.calls).toEqual([["Plan"], [""]]);
  });

  test("a creation time of 0 shows no creation item, the word count still shows", async () => {
    await render(<DocHeader title="t" createdAt={0} updatedAt={1_700_000_000} wordCount={3} />);
    const meta = $(".doc-header-meta").textContent!;
    expect(meta).not.toContain("创建于");
    expect(meta).toContain("更新于");
    expect(meta).toContain("3 字");
  });
});

describe("PageListPanel", () => {
  const pages: PageMeta[] = Array.from({ length: 120 }, (_, i) => ({
    name: `p${i}`,
    path: `/w/p${i}.md`,
    relative_path: i % 2 ? `f/p${i}.md` : `p${i}.md`,
    created_at: i,
    modified_at: i,
  }));

  beforeEach(() => {
    useWikiTreeStore.setState({ wikiDir: "/w", treeVersion: 1 });
    useCurrentDocStore.setState({ currentPath: null });
  });

  test("typing and clearing a query within 300 ms sends no search", async () => {
    vi.useFakeTimers();
    const bridge = installBridge({ list_all_pages: () => pages, search_pages: () => [] });
    await render(<PageListPanel />);
    const box = $(".page-list-search") as HTMLInputElement;
    await act(async () => setValue(box, "abc"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    await act(async () => setValue(box, ""));
    await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    expect(bridge.named("search_pages")).toHaveLength(0);
    expect($(".page-list-count").textContent).toBe("120 篇");
  });

  test("clearing the query while a search runs shows the sorted pages at once, also after the search answers", async () => {
    vi.useFakeTimers();
    let answer!: (r: unknown) => void;
    installBridge({ list_all_pages: () => pages, search_pages: () => new Promise((r) => (answer = r)) });
    await render(<PageListPanel />);
    const box = $(".page-list-search") as HTMLInputElement;
    await act(async () => setValue(box, "abc"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(host.textContent).toContain("加载中...");
    await act(async () => setValue(box, ""));
    expect(host.textContent).not.toContain("加载中...");
    expect(host.querySelectorAll(".page-row")).toHaveLength(50);
    expect($(".page-row-title").textContent).toBe("p119");
    const hit = { path: "/w/p3.md", name: "p3", relative_path: "p3.md", snippet: "x", score: 1 };
    await act(async () => answer([hit]));
    expect(host.querySelectorAll(".page-row")).toHaveLength(50);
    expect($(".page-list-count").textContent).toBe("120 篇");
  });

  test("a failing search is only logged and shows no match", async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    installBridge({ list_all_pages: () => pages, search_pages: () => Promise.reject("search is not ready") });
    await render(<PageListPanel />);
    await act(async () => setValue($(".page-list-search") as HTMLInputElement, "abc"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(error).toHaveBeenCalled();
    expect(host.textContent).toContain("无匹配结果");
    error.mockRestore();
  });

  test("draws 50 rows, newest change first, with the folder badge", async () => {
    installBridge({ list_all_pages: () => pages });
    await render(<PageListPanel />);
    await act(async () => undefined);
    const rows = host.querySelectorAll(".page-row");
    expect(rows).toHaveLength(50);
    expect(rows[0].querySelector(".page-row-title")!.textContent).toBe("p119");
    expect(rows[0].querySelector(".page-badge")!.textContent).toBe("f");
    expect(rows[1].querySelector(".page-badge")).toBeNull();
    expect(host.textContent).toContain("滚动加载更多...");
  });

  test("scrolling near the end draws 50 more rows, up to all 120; a sort change draws 50 again", async () => {
    installBridge({ list_all_pages: () => pages });
    await render(<PageListPanel />);
    await act(async () => undefined);
    const list = $(".page-list-scroll");
    Object.defineProperty(list, "clientHeight", { value: 400 });
    Object.defineProperty(list, "scrollHeight", { value: 2000 });
    const drawn = () => host.querySelectorAll(".page-row").length;
    const scrollTo = (top: number) =>
      act(async () => {
        list.scrollTop = top;
        list.dispatchEvent(new Event("scroll"));
      });
    await scrollTo(1559); // 41 px above the end
    expect(drawn()).toBe(50);
    for (const expected of [100, 120, 120]) {
      await scrollTo(1560);
      expect(drawn()).toBe(expected);
    }
    expect(host.textContent).not.toContain("滚动加载更多...");
    const byName = [...host.querySelectorAll(".page-list-sort")].find((b) => b.textContent!.startsWith("名称"))!;
    await act(async () => void byName.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(drawn()).toBe(50);
    expect($(".page-row-title").textContent).toBe("p0");
  });
});

describe("TabStrip", () => {
  test.each([
    [{ isError: true, isDirty: true }, "保存失败", "rgb(243, 139, 168)"],
    [{ syncStatus: "conflict" }, "同步冲突", "rgb(243, 139, 168)"],
    [{ isDirty: true, syncStatus: "pending" }, "未保存", "rgb(249, 226, 175)"],
    [{ syncStatus: "pending" }, "待同步", "rgb(249, 226, 175)"],
    [{}, "已同步", "rgb(166, 227, 161)"],
  ] as const)("a tab with %j shows %s", async (flags, tooltip, colour) => {
    resetTabsStoreForTests();
    useTabsStore.setState((s) => ({ tabs: [{ ...s.tabs[0], path: "/w/a.md", title: "a", ...flags }] }));
    await render(<TabStrip />);
    const dot = $(".tab-dot");
    expect(dot.title).toBe(tooltip);
    expect(dot.style.background).toBe(colour);
  });
});

describe("DocumentPane", () => {
  test("opening a page reads its text first, then asks its metadata once", async () => {
    const files: Record<string, string> = { "/w/a.md": "# A\n\ntext\n" };
    const bridge = installBridge({
      ...memoryPages(files),
      "plugin:event|listen": () => 1,
      get_page_meta: ({ path }) => ({ path, title: "a", created_at: 0, modified_at: 0, word_count: 2 }),
    });
    resetTabsStoreForTests();
    useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [] });
    useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false });
    await render(<DocumentPane />);
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c === "read_page" || c === "get_page_meta");
    expect(order).toEqual(["read_page", "get_page_meta"]);
  });

  test("the Markdown source shows the edits not yet saved", async () => {
    installBridge({ ...memoryPages({ "/w/a.md": "A" }), "plugin:event|listen": () => 1, get_page_meta: () => null });
    resetTabsStoreForTests();
    useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [] });
    useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, pendingRead: null });
    await render(<DocumentPane />);
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    await act(async () => testEditor().type("A edited"));
    await act(async () => void $('[title="查看 Markdown 源码"]').dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(($(".raw-source-text") as HTMLTextAreaElement).value).toBe("A edited");
  });

  test("a rename from the header that fails shows the page's name again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    installBridge({
      ...memoryPages({ "/w/a.md": "A", "/w/b.md": "B" }),
      rename_page: () => Promise.reject("target already exists: /w/b.md"),
      "plugin:event|listen": () => 1,
      get_page_meta: () => null,
    });
    resetTabsStoreForTests();
    useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [] });
    useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, pendingRead: null });
    await render(<DocumentPane />);
    await act(() => useTabsStore.getState().openDocByPath("/w/a.md", "a"));
    const field = $(".doc-header-title") as HTMLTextAreaElement;
    field.focus();
    await act(async () => setValue(field, "b"));
    await act(async () => key(field, "Enter"));
    expect(error).toHaveBeenCalledWith("Rename failed:", "target already exists: /w/b.md");
    expect(field.value).toBe("a");
    error.mockRestore();
  });

  describe("an image or a PDF tab", () => {
    const at = new Date(2024, 4, 6, 7, 8).getTime() / 1000;
    async function openFile(path: string) {
      const bridge = installBridge({
        ...memoryPages({}),
        "plugin:event|listen": () => 1,
        get_page_meta: ({ path }) => ({ path, title: "x", created_at: at, modified_at: at, word_count: 0 }),
      });
      resetTabsStoreForTests();
      useWikiTreeStore.setState({ wikiDir: "/w", pageTree: [] });
      useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, pendingRead: null });
      await render(<DocumentPane />);
      await act(() => useTabsStore.getState().openDocByPath(path, lastPart(path)));
      await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
      return bridge;
    }

    test.each([
      ["/w/pics/photo.png", "img"],
      ["/w/pics/paper.pdf", "iframe"],
    ])("%s shows the header with its file name, folder and dates, read-only, above the %s", async (path, body) => {
      const bridge = await openFile(path);
      const field = $(".doc-header-title") as HTMLTextAreaElement;
      expect(field.value).toBe(lastPart(path));
      expect(field.readOnly).toBe(true);
      expect($(".doc-header-breadcrumb").textContent).toBe("pics");
      const meta = $(".doc-header-meta").textContent!;
      expect(meta).toContain("创建于 2024-05-06 07:08");
      expect(meta).toContain("更新于 2024-05-06 07:08");
      expect(meta).not.toContain("字");
      expect(host.querySelector(".pane-tools")).toBeNull();
      expect(host.querySelector(`.pane-body ${body}`)).not.toBeNull();
      expect($(".doc-header").compareDocumentPosition($(".pane-body")) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

      field.focus();
      await act(async () => setValue(field, "x"));
      await act(async () => field.blur());
      await act(() => renameFromHeader("x"));
      expect(bridge.named("rename_page")).toHaveLength(0);
    });
  });
});
