import { describe, expect, it } from "vitest";
import { image, link, p, run, wiki } from "../testing/builders";
import { parseBlocks } from "./parseBlocks";
import { fromEditorMarkdown, isResourcePath, parentFolder, resolveImagePath, toEditorMarkdown } from "./passes";
import { serializeBlocks } from "./serialize";

const WIKI = "/w";
const PAGE = "/w/notes";
const asset = (path: string) => "asset://localhost/" + encodeURIComponent(path).replace(/\(/g, "%28").replace(/\)/g, "%29");
const load = (text: string) => toEditorMarkdown(text, PAGE, WIKI);
const loadDoc = (text: string) => parseBlocks(load(text));
/** What the editor writes for a page it loaded unchanged. */
const resave = (text: string) => fromEditorMarkdown(serializeBlocks(loadDoc(text)));

describe("path helpers", () => {
  it.each([
    ["_resources/a.png", true],
    ["./_resources/a.png", true],
    ["pics/_resources/a.png", false],
    ["a.png", false],
  ])("isResourcePath(%j) is %j", (path, expected) => {
    expect(isResourcePath(path)).toBe(expected);
  });

  it.each([
    ["/w/notes/page.md", "/w/notes"],
    ["page.md", ""],
  ])("parentFolder(%j) is %j", (path, expected) => {
    expect(parentFolder(path)).toBe(expected);
  });

  it("gives the wiki's resource folder first and the page's folder second", () => {
    expect(resolveImagePath("./_resources/a.png", PAGE, WIKI)).toEqual({ root: "/w/_resources/a.png", sibling: "/w/notes/_resources/a.png" });
  });
});

describe("loading a page", () => {
  it("turns an embed of a resource into an image of the wiki's resource folder, its path as alternative text", () => {
    expect(loadDoc("![[_resources/a.png]]")).toEqual([image(asset("/w/_resources/a.png"), "_resources/a.png")]);
  });

  it.each([
    ["a page-relative embed", "![[./pics/a.PNG]]", "/w/notes/pics/a.PNG"],
    ["an absolute embed", "![[/tmp/a.jpg]]", "/tmp/a.jpg"],
    ["a relative standard image", "![cap](pics/a.png)", "/w/notes/pics/a.png"],
  ])("locates %s", (_, text, file) => {
    const [block] = loadDoc(text);
    expect(block).toMatchObject({ type: "image" });
    expect((block as { src: string }).src.startsWith(asset(file))).toBe(true);
  });

  it.each([
    ["a non-image embed", "![[notes.pdf]]"],
    ["a web image", "![a](https://x/a.png)"],
    ["a data image", "![a](data:image/png;base64,AA==)"],
    ["an image already on an asset address", "![a](asset://localhost/%2Fa.png)"],
  ])("leaves %s alone", (_, text) => {
    expect(load(text)).toBe(text);
  });

  // A page is passed through whole only when it holds none of the forms: each form alone among
  // plain lines and other links must still be rewritten.
  it.each([
    ["an embed", "![[a.png]]", "![a.png](asset://localhost/%2Fw%2Fnotes%2Fa.png)"],
    ["a standard image", "![c](a.png)", "![c](asset://localhost/%2Fw%2Fnotes%2Fa.png#fw-src=a.png)"],
    ["a wikilink", "[[Foo]]", "[Foo](wikilink://Foo)"],
    ["a box without a space", "- [] x", "- [ ] x"],
  ])("rewrites %s on a page of plain text and links", (_, form, loaded) => {
    const around = (line: string) => ["# Title", "plain [a](https://x/y) text", line, "- item"].join("\n");
    expect(load(around(form))).toBe(around(loaded));
    expect(fromEditorMarkdown(around(loaded))).toBe(around(form === "- [] x" ? loaded : form));
  });

  it("turns a box without a space into an unticked to-do", () => {
    expect(loadDoc("- [] buy milk")).toEqual(parseBlocks("- [ ] buy milk"));
  });

  it.each([
    ["[[Foo Bar|see]]", link("wikilink://Foo%20Bar", "see")],
    ["[[Foo]]", link("wikilink://Foo", "Foo")],
    ["[[ x ]]", link("wikilink://x", " x ")],
    ["[[a (b)]]", link("wikilink://a%20%28b%29", "a (b)")],
  ])("turns the wikilink %j into a wikilink:// link", (text, node) => {
    expect(loadDoc(text)).toEqual([p(node)]);
  });

  it("reads an escaped embed as a literal ! and a wikilink", () => {
    expect(loadDoc("\\![[a.png]]")).toEqual([p("!", link("wikilink://a.png", "a.png"))]);
    expect(resave("\\![[a.png]]")).toBe("\\![[a.png]]");
  });

  it("does not take an embed for a wikilink", () => {
    expect(loadDoc("![[Foo]]")).toEqual([image("Foo", "Foo")]);
  });

  it("rewrites nothing inside code", () => {
    const text = ["`[[a]]` and `![[b.png]]`", "```", "[[c]] ![[d.png]]", "- [] e", "```", "> ```", "> [[f]]", "> ```"].join("\n");
    expect(load(text)).toBe(text);
  });

  it("reads numeric character references outside code only", () => {
    expect(loadDoc("&#x4e2d; &#20013; &#x1F600; `&#65;`")).toEqual([p("中 中 \u{1F600} ", { type: "text", text: "&#65;", marks: ["code"] })]);
  });

  it("keeps a reference beyond Unicode as text", () => {
    expect(loadDoc("&#x110000;")).toEqual([p("&#x110000;")]);
  });
});

describe("saving what was loaded", () => {
  it.each([
    ["a resource embed", "![[_resources/a.png]]"],
    ["an embed with its width", "![[_resources/a.png]]<!-- width=300 -->"],
    ["an embed written with escapes", "![[ ./_resources/a\\_b.png]]"],
    ["a captioned standard image, keeping its file reference", "![caption](pics/a.png)"],
    ["a web image", "![a](https://x/a.png)"],
    ["a wikilink with an alias", "[[Foo Bar|see]]"],
    ["a wikilink without one", "[[Foo Bar]]"],
    ["a wikilink with spaces around its target", "[[ x ]]"],
    ["a wikilink whose target holds parentheses", "[[a (b)]]"],
    ["a wikilink in a table", "| [[a|b]] |\n| --- |"],
    ["an inline embed in a paragraph", "see ![[_resources/a.png]] here"],
    ["a numeric reference written as text", "&#38;#65;"],
    ["an embed whose file name has parentheses", "![[_resources/Screenshot (2).png]]"],
    ["a captioned image whose file name has parentheses", "![cap](pics/image%20(1).png)"],
    ["a lone bracket before a wikilink", "Note [1] see [[Page]] for more"],
    ["a bracketed word before a wikilink", "[draft] links to [[Home]]"],
    ["an index before a wikilink", "数组 a[i] 见 [[索引]]"],
    ["a third bracket before a wikilink", "x [[[a]]"],
  ])("writes back %s as it was", (_, text) => {
    expect(resave(text)).toBe(text);
  });

  it("keeps writing an embed with parentheses the same, save after save", () => {
    const text = "![[_resources/image (1).png]]";
    let saved = text;
    for (let k = 0; k < 3; k++) saved = resave(saved);
    expect(saved).toBe(text);
    expect(loadDoc(text)).toEqual([image(asset("/w/_resources/image (1).png"), "_resources/image (1).png")]);
  });

  it("keeps parentheses in the address whatever converter made it", () => {
    const plain = (path: string) => "asset://localhost/" + encodeURIComponent(path);
    expect(toEditorMarkdown("![[_resources/a (1).png]]", PAGE, WIKI, plain)).toBe("![_resources/a (1).png](asset://localhost/%2Fw%2F_resources%2Fa%20%281%29.png)");
  });

  it.each([
    ["a fence", "```\n[x](wikilink://y) ![a](asset://localhost/%2Fw%2Fa.png)\n```"],
    ["a code span", "see `[x](wikilink://y)` and `![a](asset://localhost/%2Fw%2Fa.png)`"],
    ["a quoted fence", "> ```\n> [x](wikilink://y)\n> ```"],
  ])("never rewrites code in %s when saving", (_, text) => {
    expect(fromEditorMarkdown(text)).toBe(text);
  });

  it("keeps code that the user typed through a whole save", () => {
    const typed = [{ type: "code-block" as const, language: "", code: "[x](wikilink://y)" }, p({ type: "text", text: "[x](wikilink://y)", marks: ["code"] })];
    const saved = fromEditorMarkdown(serializeBlocks(typed));
    expect(saved).toBe("```\n[x](wikilink://y)\n```\n\n`[x](wikilink://y)`");
  });

  it("writes an image inserted by the editor as an embed of its alternative text", () => {
    expect(fromEditorMarkdown(`![_resources/b.png](${asset("/w/_resources/b.png")})`)).toBe("![[_resources/b.png]]");
    expect(fromEditorMarkdown("![](http://asset.localhost/%2Fw%2Fa.png)")).toBe("![[image]]");
  });

  it("leaves a hand-typed wikilink:// link with broken encoding as it is", () => {
    expect(fromEditorMarkdown("[a](wikilink://%E0%A4%A)")).toBe("[a](wikilink://%E0%A4%A)");
  });

  it("reads a pasted wikilink (which skips the load pass) as a wikilink node", () => {
    expect(parseBlocks("[[Home|start]]")).toEqual([p(wiki("Home", "start"))]);
  });

  it("keeps text that looks like a reference, typed by the user", () => {
    const typed = [p("&#169; and &#x41;")];
    const saved = fromEditorMarkdown(serializeBlocks(typed));
    expect(loadDoc(saved)).toEqual([{ type: "paragraph", children: run("&#169; and &#x41;") }]);
  });
});
