// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from "vitest";
import { commandApi } from "../commands/commandApi";
import { installBridge } from "../commands/testBridge";
import type { Settings, TreeNode } from "../commands/types";
import { platformProbe, resetPlatformProbeForTests } from "../platform/platformProbe";
import { sendStartRequests } from "../platform/startRequests";
import { useCurrentDocStore } from "./currentDocStore";
import { useSettingsStore } from "./settingsStore";
import { testEditor } from "./testEditor";
import { initialExpansion, useWikiTreeStore } from "./wikiTreeStore";

const dir = (path: string, children: TreeNode[] = [], content_path: string | null = null): TreeNode => ({
  name: path.split("/").pop()!,
  path,
  is_dir: true,
  content_path,
  children,
});
const file = (path: string): TreeNode => ({ name: path.split("/").pop()!, path, is_dir: false, content_path: path, children: [] });

const settings = (over: Partial<Settings> = {}): Settings => ({
  active_provider: "openai",
  wiki_dir: null,
  theme: "system",
  panel_width: 240,
  providers: {},
  onboarded: false,
  ...over,
});

beforeEach(() => {
  resetPlatformProbeForTests();
  delete (globalThis as { window?: Window }).window?.__FW_START__;
  localStorage.clear();
  useCurrentDocStore.setState({ currentPath: null, content: "", isDirty: false, reloadNonce: 0, pendingRead: null });
  useWikiTreeStore.setState({ wikiDir: null, pageTree: [], expandedPaths: new Set(), treeVersion: 0, _initialized: false });
});

describe("currentDocStore", () => {
  test("the same text does not mark the page dirty; clean loads always bump the nonce", () => {
    const s = useCurrentDocStore.getState();
    s.setContentClean("a");
    s.setContent("a");
    expect(useCurrentDocStore.getState()).toMatchObject({ isDirty: false, reloadNonce: 1 });
    s.setContentClean("a");
    expect(useCurrentDocStore.getState().reloadNonce).toBe(2);
    s.setContent("b");
    expect(useCurrentDocStore.getState()).toMatchObject({ isDirty: true, content: "b" });
  });

  test("an edit's text is read once, when it is pulled, and is the text of that moment", () => {
    const editor = testEditor();
    useCurrentDocStore.getState().setContentClean("a");
    editor.type("ab");
    editor.type("abc");
    expect(editor.reads).toBe(0);
    expect(useCurrentDocStore.getState()).toMatchObject({ content: "a", isDirty: true });
    expect(useCurrentDocStore.getState().pullText()).toBe("abc");
    expect(useCurrentDocStore.getState().pullText()).toBe("abc");
    expect(editor.reads).toBe(1);
    expect(useCurrentDocStore.getState()).toMatchObject({ content: "abc", isDirty: true });
  });

  test("an edit not read yet is never marked clean, and a new path reads it before the editor reloads", () => {
    const editor = testEditor();
    const s = useCurrentDocStore.getState();
    s.setCurrentPath("/w/a.md");
    s.setContentClean("a");
    editor.type("a edited");
    s.markClean();
    expect(useCurrentDocStore.getState().isDirty).toBe(true);
    s.remapPath("/w/a.md", "/w/b.md");
    expect(useCurrentDocStore.getState()).toMatchObject({ currentPath: "/w/b.md", content: "a edited", isDirty: true, pendingRead: null });
  });

  test("remapPath moves only the matching path", () => {
    const s = useCurrentDocStore.getState();
    s.setCurrentPath("/w/a.md");
    s.remapPath("/w/b.md", "/w/c.md");
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/a.md");
    s.remapPath("/w/a.md", "/w/c.md");
    expect(useCurrentDocStore.getState().currentPath).toBe("/w/c.md");
  });
});

describe("wikiTreeStore", () => {
  const tree = [
    dir("/w/_resources", [dir("/w/_resources/x")]),
    dir("/w/top", [dir("/w/top/sub", [dir("/w/top/sub/deep")]), file("/w/top/p.md")]),
    file("/w/a.md"),
  ];

  test("the first expansion opens two levels of folders and never _resources", () => {
    expect([...initialExpansion(tree)].sort()).toEqual(["/w/top", "/w/top/sub"]);
  });

  test("setWikiDir lists, watches, lists again and expands once; later loads keep the expansion", async () => {
    const bridge = installBridge({ watch_wiki_dir: () => null, list_pages: () => tree });
    await useWikiTreeStore.getState().setWikiDir("/w");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["list_pages", "watch_wiki_dir", "list_pages"]);
    expect(useWikiTreeStore.getState()).toMatchObject({ wikiDir: "/w", treeVersion: 1, _initialized: true });
    useWikiTreeStore.getState().toggleExpanded("/w/top");
    await useWikiTreeStore.getState().setWikiDir("/w2");
    expect(useWikiTreeStore.getState().expandedPaths.has("/w/top")).toBe(false);
    expect(useWikiTreeStore.getState().treeVersion).toBe(2);
  });

  test("a page made while the watch was being set up shows: the tree is listed again once it stands", async () => {
    const later = [...tree, { name: "new.md", path: "/w/new.md", is_dir: false, content_path: null, children: [] }];
    let listings = 0;
    let shownBeforeWatch: unknown = null;
    installBridge({
      list_pages: () => (++listings === 1 ? tree : later),
      // Answered after the first listing, as the program answers calls in order.
      watch_wiki_dir: () =>
        new Promise((done) =>
          setTimeout(() => {
            shownBeforeWatch = useWikiTreeStore.getState().pageTree;
            done(null);
          }),
        ),
    });
    await useWikiTreeStore.getState().setWikiDir("/w");
    expect(shownBeforeWatch).toEqual(tree);
    expect(useWikiTreeStore.getState().pageTree).toEqual(later);
    expect(useWikiTreeStore.getState().expandedPaths).toEqual(initialExpansion(tree));
  });

  test.each([
    ["a failing second listing", () => Promise.reject("gone")],
    ["an unchanged second listing", () => tree],
  ])("%s keeps the tree on screen without drawing it again", async (_name, second) => {
    let listings = 0;
    installBridge({ watch_wiki_dir: () => null, list_pages: () => (++listings === 1 ? tree : second()) });
    const before = useWikiTreeStore.getState().treeVersion;
    await useWikiTreeStore.getState().setWikiDir("/w");
    expect(useWikiTreeStore.getState().pageTree).toEqual(tree);
    expect(useWikiTreeStore.getState().treeVersion).toBe(before + 1);
  });

  const listOld = {
    "the folder's listing": () => useWikiTreeStore.getState().setWikiDir("/old"),
    "a refresh's listing": () => {
      useWikiTreeStore.setState({ wikiDir: "/old" });
      return useWikiTreeStore.getState().refreshTree();
    },
  };
  test.each(Object.entries(listOld))(
    "%s answered after another folder was chosen leaves that folder's tree",
    async (_name, listing) => {
      const newTree = [file("/new/b.md")];
      let answerOld: (t: TreeNode[]) => void = () => {};
      const oldListing = new Promise<TreeNode[]>((done) => (answerOld = done));
      installBridge({ watch_wiki_dir: () => null, list_pages: ({ dir }) => (dir === "/old" ? oldListing : newTree) });
      const old = listing();
      await useWikiTreeStore.getState().setWikiDir("/new");
      answerOld(tree);
      await old;
      expect(useWikiTreeStore.getState()).toMatchObject({ wikiDir: "/new", pageTree: newTree });
    },
  );

  test("a failing listing reports the watch's failure when both fail", async () => {
    installBridge({ watch_wiki_dir: () => Promise.reject("denied"), list_pages: () => Promise.reject("no folder") });
    await expect(useWikiTreeStore.getState().setWikiDir("/w")).rejects.toBe("denied");
  });

  test("a failing watch leaves the folder set and the action failing", async () => {
    installBridge({ watch_wiki_dir: () => Promise.reject("denied") });
    await expect(useWikiTreeStore.getState().setWikiDir("/w")).rejects.toBe("denied");
    expect(useWikiTreeStore.getState().wikiDir).toBe("/w");
  });
});

describe("the start's early requests", () => {
  const tree = [file("/w/a.md")];
  const later = [file("/w/a.md"), file("/w/b.md")];

  // The page's first script and then the main script's start, as the page runs them.
  async function start(handlers: Parameters<typeof installBridge>[0]) {
    const bridge = installBridge(handlers);
    window.__FW_START__ = sendStartRequests(window.__FW__!);
    await useSettingsStore.getState().load();
    const dir = useSettingsStore.getState().settings?.wiki_dir;
    if (dir) await useWikiTreeStore.getState().setWikiDir(dir);
    return bridge;
  }

  test("the stores take the early answers: each start call is sent once, the listing before the watch", async () => {
    let listings = 0;
    const bridge = await start({
      get_platform: () => "linux",
      get_settings: () => settings({ wiki_dir: "/w", onboarded: true }),
      list_pages: () => (++listings === 1 ? tree : later),
      watch_wiki_dir: () => null,
    });
    expect(await platformProbe()).toBe("linux");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["get_platform", "get_settings", "list_pages", "watch_wiki_dir", "list_pages"]);
    expect(bridge.named("list_pages").map((c) => c.args.dir)).toEqual(["/w", "/w"]);
    expect(useWikiTreeStore.getState()).toMatchObject({ wikiDir: "/w", pageTree: later, treeVersion: 2 });
    expect(useWikiTreeStore.getState().expandedPaths).toEqual(initialExpansion(tree));
  });

  test("an early answer is taken once: a later load or listing asks again", async () => {
    const bridge = await start({
      get_platform: () => "linux",
      get_settings: () => settings({ wiki_dir: "/w", onboarded: true }),
      list_pages: ({ dir }) => [file(`${dir}/a.md`)],
      watch_wiki_dir: () => null,
    });
    await useSettingsStore.getState().load();
    await useWikiTreeStore.getState().setWikiDir("/w");
    expect(bridge.named("get_settings")).toHaveLength(2);
    expect(bridge.named("list_pages")).toHaveLength(4);
    expect(bridge.named("get_platform")).toHaveLength(1);
  });

  test("an early listing of another folder is not shown for the folder asked for", async () => {
    const bridge = installBridge({
      get_platform: () => "linux",
      get_settings: () => settings({ wiki_dir: "/old", onboarded: true }),
      list_pages: ({ dir }) => [file(`${dir}/a.md`)],
      watch_wiki_dir: () => null,
    });
    window.__FW_START__ = sendStartRequests(window.__FW__!);
    await useSettingsStore.getState().load();
    await useWikiTreeStore.getState().setWikiDir("/new");
    expect(bridge.named("list_pages").map((c) => c.args.dir)).toEqual(["/old", "/new", "/new"]);
    expect(useWikiTreeStore.getState()).toMatchObject({ pageTree: [file("/new/a.md")], treeVersion: 1 });
  });

  test.each([
    ["settings without a folder", () => settings(), null],
    ["a failing settings read", () => Promise.reject("unreadable settings"), "unreadable settings"],
  ])("%s: nothing is listed early, and the load reports what the read did", async (_name, read, failure) => {
    const bridge = installBridge({ get_platform: () => "linux", get_settings: read, list_pages: () => tree });
    window.__FW_START__ = sendStartRequests(window.__FW__!);
    const loaded = useSettingsStore.getState().load();
    if (failure) await expect(loaded).rejects.toBe(failure);
    else await expect(loaded).resolves.toBeUndefined();
    expect(bridge.named("list_pages")).toHaveLength(0);
    expect(window.__FW_START__?.listing).toBeUndefined();
  });
});

describe("settingsStore", () => {
  test.each([
    ["settings with a folder but not onboarded are saved once as onboarded", settings({ wiki_dir: "/w" }), 1, true],
    ["settings without a folder stay as they are", settings(), 0, false],
  ])("%s", async (_name, stored, saves, onboarded) => {
    const bridge = installBridge({ get_platform: () => "linux", get_settings: () => stored, update_settings: () => null });
    await useSettingsStore.getState().load();
    expect(bridge.named("update_settings")).toHaveLength(saves);
    expect(useSettingsStore.getState().settings?.onboarded).toBe(onboarded);
  });

  test.each([
    ["light", "light"],
    ["system", "system"],
    ["blue", "dark"],
  ])("theme %s leaves the stored copy %s", async (theme, copy) => {
    localStorage.setItem("ferrowood.theme", "dark");
    installBridge({ get_platform: () => "linux", get_settings: () => settings({ theme }) });
    await useSettingsStore.getState().load();
    expect(localStorage.getItem("ferrowood.theme")).toBe(copy);
  });

  test("a failed save keeps the previous settings", async () => {
    const old = settings({ wiki_dir: "/w", onboarded: true });
    useSettingsStore.setState({ settings: old });
    installBridge({ update_settings: () => Promise.reject("disk full") });
    await expect(useSettingsStore.getState().save(settings({ theme: "light" }))).rejects.toBe("disk full");
    expect(useSettingsStore.getState().settings).toBe(old);
  });
});

test("undefined optional arguments are left out of a command's arguments", async () => {
  const bridge = installBridge({ write_page: () => null, llm_query: () => null });
  await commandApi.writePage("/w/a.md", "x");
  await commandApi.llmQuery("q", "s1", [], "/w");
  expect(bridge.calls.map((c) => c.args)).toEqual([
    { path: "/w/a.md", content: "x" },
    { question: "q", streamId: "s1", history: [], wikiDir: "/w" },
  ]);
});
