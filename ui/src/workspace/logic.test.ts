import { describe, expect, test } from "vitest";
import type { PageMeta, TreeNode } from "../commands/types";
import { clampPanelWidth } from "../shell/DesktopLayout";
import { normalizeTheme } from "../platform/theme";
import { breadcrumb, draftError, pageTitle } from "./DocumentPane";
import { folderOptions } from "./FolderPicker";
import { onlyBold, sortPages } from "./PageListPanel";
import { copyName } from "./paths";
import { daysRecorded, formatCount, isSpaceUnit, relativeTime, wordCount } from "./text";
import { newFolderName, newPageName, validateTitle } from "./treeOps";
import { treeLines, visibleChildren } from "./WikiTreePanel";
import { findPageByTitle, resolveWikilink } from "./wikilinks";

const file = (path: string): TreeNode => ({ name: path.split("/").pop()!, path, is_dir: false, content_path: path, children: [] });
const dir = (path: string, children: TreeNode[] = []): TreeNode => ({
  name: path.split("/").pop()!,
  path,
  is_dir: true,
  content_path: null,
  children,
});

describe("text forms", () => {
  test.each([
    ["你好 world", 3],
    ["# Title\n\n- item one", 3],
    ["**bold** `code` [link](x)", 3],
    ["", 0],
    ["中文abc中", 4],
    ["snake_case and-dash [x](y)", 3],
    ["- * _ # >", 0],
    ["a\u00a0b\u3000c\u2028d\ufeffe\tf", 6],
    ["\u{1F600}x \u{1F600}", 2],
    ["  lead and trail  \n", 3],
  ])("word count of %j is %i", (text, n) => expect(wordCount(text)).toBe(n));

  test("white space is what \\s matches, for every code unit", () => {
    for (let c = 0; c <= 0xffff; c++) {
      if (isSpaceUnit(c) !== /\s/.test(String.fromCharCode(c))) throw new Error(`code unit ${c.toString(16)}`);
    }
  });

  const now = 1_000_000_000;
  const day = 86400;
  test.each([
    [59, "刚刚"],
    [60, "1 分钟前"],
    [3599, "59 分钟前"],
    [3600, "1 小时前"],
    [29 * day, "29 天前"],
    [30 * day, "1 个月前"],
    [364 * day, "12 个月前"],
    [365 * day, "1 年前"],
    [-500, "刚刚"],
  ])("%i s ago is %s", (ago, text) => expect(relativeTime(now - ago, now)).toBe(text));

  test("no time gives no text; 36 hours recorded is 2 days; counts are grouped", () => {
    expect(relativeTime(0, now)).toBe("");
    expect(daysRecorded(now - 36 * 3600, now)).toBe(2);
    expect(daysRecorded(now, now)).toBe(1);
    expect(formatCount(1234567)).toBe("1,234,567");
    expect(formatCount(-3)).toBe("0");
  });
});

describe("titles and names", () => {
  test.each([
    ["", [], "标题不能为空"],
    ["a/b", [], "标题不能包含 / 或 \\"],
    ["a\\b", [], "标题不能包含 / 或 \\"],
    [".x", [], "标题不能以 . 开头"],
    ["INDEX", [], '"index" 是保留名'],
    ["Notes", ["notes"], "同级已存在同名文档"],
  ])("validateTitle(%j) fails with %s", (title, siblings, reason) =>
    expect(validateTitle(title, siblings)).toEqual({ ok: false, reason }),
  );

  test("valid titles pass", () => expect(validateTitle(" plan ", ["other"])).toEqual({ ok: true }));

  test.each([
    [[], "未命名文档"],
    [["未命名文档"], "未命名文档 2"],
    [["未命名文档", "未命名文档 2"], "未命名文档 3"],
  ])("new page name beside %j is %s", (siblings, name) => expect(newPageName(siblings)).toBe(name));

  test("new folder names count only folders, case counts", () => {
    expect(newFolderName([file("/w/新建目录"), dir("/w/新建目录 2")])).toBe("新建目录");
    expect(newFolderName([dir("/w/新建目录"), dir("/w/新建目录 2")])).toBe("新建目录 3");
  });

  test("copies are named 副本, then 副本 2", () => {
    expect(copyName("a", new Set(["a.md"]))).toBe("a 副本.md");
    expect(copyName("a", new Set(["a.md", "a 副本.md"]))).toBe("a 副本 2.md");
  });

  test.each([
    ["notes/x.md", "x", "notes"],
    ["notes/sec/index.md", "sec", "notes"],
    ["sec/index.md", "sec", undefined],
    ["top.md", "top", undefined],
  ])("page %s has title %s and folder %s", (rel, title, folder) => {
    expect(pageTitle(rel)).toBe(title);
    expect(breadcrumb(rel)).toBe(folder);
  });

  test.each([
    ["", null],
    ["a/b", "名称含非法字符"],
    [".a", "名称含非法字符"],
    ["taken", "该目录下已存在同名文件"],
    ["free", null],
  ])("draft title %j gives %s", (title, error) =>
    expect(draftError(title, "", (_f, t) => t === "taken")).toBe(error),
  );
});

describe("tree views", () => {
  const tree = [
    file("/w/z.md"),
    dir("/w/_resources"),
    dir("/w/a", [file("/w/a/p.md"), dir("/w/a/b", [dir("/w/a/b/_resources")]), dir("/w/a/_resources")]),
    file("/w/_resources"),
  ];

  test("the top level keeps the order received without _resources; inside, folders come first", () => {
    expect(visibleChildren(tree, true).map((n) => n.name)).toEqual(["z.md", "a"]);
    expect(visibleChildren(tree[2].children, false).map((n) => n.name)).toEqual(["b", "p.md"]);
  });

  test.each([
    ["nothing open", [], ["z.md@0", "a@0"]],
    ["a folder open shows its folders, then its pages, one level deeper", ["/w/a"], ["z.md@0", "a@0", "b@1", "p.md@1"]],
    ["an open folder inside a closed one stays hidden", ["/w/a/b"], ["z.md@0", "a@0"]],
    ["an open folder holding only _resources shows nothing below it", ["/w/a", "/w/a/b"], ["z.md@0", "a@0", "b@1", "p.md@1"]],
  ])("the rows of the tree with %s", (_, open, rows) => {
    expect(treeLines(tree, new Set(open)).map((l) => `${l.node.name}@${l.depth}`)).toEqual(rows);
  });

  test("the folder picker offers every folder but _resources", () => {
    expect(folderOptions(tree)).toEqual(["a", "a/b"]);
  });
});

describe("wikilinks", () => {
  const tree = [dir("/w/a", [file("/w/a/Page.md")]), dir("/w/b", [file("/w/b/Page.md")]), dir("/w/notes", [file("/w/notes/x.md")])];
  test.each([
    ["Page.md", "/w/a/Page.md"],
    ["b/Page.md", "/w/b/Page.md"],
    ["./notes/x.md", "/w/notes/x.md"],
    ["/notes/x.md", "/w/notes/x.md"],
    ["other/x.md", "/w/notes/x.md"],
    ["page.md", null],
    ["missing.md", null],
  ])("%s resolves to %s", (target, path) => expect(resolveWikilink(target, "/w/", tree)).toBe(path));

  test("a title finds the first page of that name, case counts", () => {
    expect(findPageByTitle(tree, "Page")?.path).toBe("/w/a/Page.md");
    expect(findPageByTitle(tree, "page")).toBeNull();
  });
});

describe("page list", () => {
  const meta = (name: string, c: number, m: number): PageMeta => ({ name, path: `/w/${name}.md`, relative_path: `${name}.md`, created_at: c, modified_at: m });
  const pages = [meta("b", 2, 10), meta("a", 3, 30), meta("c", 1, 10)];
  test.each([
    ["modified_at", "desc", ["a", "b", "c"]],
    ["modified_at", "asc", ["b", "c", "a"]],
    ["name", "asc", ["a", "b", "c"]],
    ["created_at", "desc", ["a", "b", "c"]],
  ] as const)("sorted by %s %s", (field, dirn, names) =>
    expect(sortPages(pages, field, dirn).map((p) => p.name)).toEqual(names),
  );

  test.each([
    ["a <b>hit</b> here", "a <b>hit</b> here"],
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror="alert(1)"&gt;'],
    ["<B>x</B> &lt;b&gt;", "&lt;B&gt;x&lt;/B&gt; &lt;b&gt;"],
  ])("snippet %j lets only <b> through", (snippet, html) => expect(onlyBold(snippet)).toBe(html));
});

test.each([
  ["light", "light"],
  ["dark", "dark"],
  ["system", "system"],
  ["blue", "system"],
  [undefined, "system"],
])("theme %j is taken as %s", (value, theme) => expect(normalizeTheme(value)).toBe(theme));

test.each([
  [-100, 160],
  [300.4, 300],
  [9999, 480],
])("a dragged width of %d becomes %d", (w, clamped) => expect(clampPanelWidth(w)).toBe(clamped));
