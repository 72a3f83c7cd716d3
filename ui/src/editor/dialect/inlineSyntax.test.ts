import { describe, expect, it } from "vitest";
import { b, code, i, link, run, t, wiki } from "../testing/builders";
import type { InlineRun } from "../model/types";
import { parseInline } from "./parseInline";
import { serializeInline } from "./serialize";

describe("reading inline forms", () => {
  const cases: [string, InlineRun][] = [
    ["", run("")],
    ["plain", run("plain")],
    ["**a *b* c**", run(b("a "), t("b", "italic", "bold"), b(" c"))],
    ["*a **b** c*", run(i("a "), i("b"), i(" c"))],
    ["**`x`**", run(t("x", "code", "bold"))],
    ["`**x**`", run(code("**x**"))],
    ["****", run("****")],
    ["~~~~", run("~~~~")],
    ["``", run(code(""))],
    ["[[Page]]", run(wiki("Page"))],
    ["[[Page|]]", run(wiki("Page", ""))],
    ["[[a|b|c]]", run(wiki("a", "b|c"))],
    ["[[open", run("[[open")],
    // A link and a wikilink start at their own brackets; a lone "[" before them is text.
    ["[a] b [c](d)", run("[a] b ", link("d", "c"))],
    ["Note [1] see [[Page]] for more", run("Note [1] see ", wiki("Page"), " for more")],
    ["数组 a[i] 见 [[索引]]", run("数组 a[i] 见 ", wiki("索引"))],
    ["x [[[a]]", run("x [", wiki("a"))],
    ["[draft] links to [Home](wikilink://Home)", run("[draft] links to ", link("wikilink://Home", "Home"))],
    ["[**x**](y)", run(link("y", "**x**"))],
    ["![alt](src)", run("![alt](src)")],
    ["2*3*4", run("2", i("3"), "4")],
    ["__x__", run(t("x", "underline"))],
    ["_x_", run("_x_")],
    ["~~s~~", run(t("s", "strikethrough"))],
    ["a**b", run("a**b")],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseInline(text)).toEqual(expected);
  });

  it("reads three asterisks on each side as bold and italic, the form the writer gives both marks", () => {
    expect(parseInline("***t***")).toEqual(run(t("t", "bold", "italic")));
  });
});

describe("backslash escapes", () => {
  const cases: [string, InlineRun][] = [
    // An escaped delimiter is literal.
    ["\\*a*", run("*a*")],
    ["a\\*b*", run("a*b*")],
    ["*a\\*b*", run(i("a*b"))],
    ["\\_\\_init\\_\\_", run("__init__")],
    ["\\`x`", run("`x`")],
    ["\\[[x]]", run("[[x]]")],
    // An even run keeps the delimiter's meaning and halves the backslashes.
    ["\\\\*x*", run("\\", i("x"))],
    // A backslash before anything else stays.
    ["C:\\Users\\me", run("C:\\Users\\me")],
    ["\\d+\\.\\d+", run("\\d+\\.\\d+")],
    ["end\\", run("end\\")],
    // A "!" escaped before a link no longer blocks it.
    ["wow\\![a](b)", run("wow!", link("b", "a"))],
    // Inside code spans nothing is an escape.
    ["`a\\`", run(code("a\\"))],
    // Link text and address take their own escapes.
    ["[a\\](b](u)", run(link("u", "a](b"))],
    ["[x](a\\)b)", run(link("a)b", "x"))],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseInline(text)).toEqual(expected);
  });
});

describe("character references", () => {
  const cases: [string, string][] = [
    ["&#x4e2d;&#20013;", "中中"],
    ["&#x1F600;", "\u{1F600}"],
    ["&#X41;", "A"],
    ["&#x110000;", "&#x110000;"],
    ["&#xD800;", "&#xD800;"],
    ["&#0;&#10;&#13;", "&#0;&#10;&#13;"],
    ["&#99999999999999999999999;", "&#99999999999999999999999;"],
    ["&#38;#65;", "&#65;"],
  ];
  it.each(cases)("%j reads as %j", (text, expected) => {
    expect(parseInline(text)).toEqual(run(expected));
  });

  it("are never decoded inside code spans", () => {
    expect(parseInline("`&#65;`")).toEqual(run(code("&#65;")));
  });

  it("never become delimiters", () => {
    expect(parseInline("&#42;a&#42;")).toEqual(run("*a*"));
  });
});

describe("writing inline runs", () => {
  const plain: [InlineRun, string][] = [
    [run("a ", b("b"), " ", i("c")), "a **b** *c*"],
    [run(t("x", "underline", "bold")), "__**x**__"],
    [run(t("x", "strikethrough", "bold")), "~~**x**~~"],
    [run(wiki("T", "a")), "[[T|a]]"],
    [run(wiki("T", "")), "[[T]]"],
    [run(link("u", "l")), "[l](u)"],
    [run("2*3"), "2*3"],
    [run("snake_case and a*b"), "snake_case and a*b"],
  ];
  it.each(plain)("writes %j plainly as %j", (r, text) => {
    expect(serializeInline(r)).toBe(text);
  });

  // Each of these would read back as something else if written plainly.
  const conservative: [string, InlineRun, string][] = [
    ["literal asterisks that pair", run("2*3*4"), "2\\*3\\*4"],
    ["a dunder name", run("__init__"), "\\_\\_init\\_\\_"],
    ["a literal backtick pair", run("a `b` c"), "a \\`b\\` c"],
    ["bold and italic on one node", run(t("x", "bold", "italic")), "***x***"],
    ["code with bold", run(t("x", "code", "bold")), "**`x`**"],
    ["a literal wikilink", run("[[x]]"), "\\[\\[x\\]\\]"],
    ["a literal link", run("[a](b)"), "\\[a\\](b)"],
    ["a backslash before bold", run("a\\", b("b")), "a\\\\**b**"],
    ["a backslash before a literal star", run("\\*x*"), "\\\\\\*x\\*"],
    ["text ending in ! before a link", run("wow!", link("u", "l")), "wow\\![l](u)"],
    ["a link text holding ](", run(link("u", "a](b")), "[a\\](b](u)"],
    ["a link address holding )", run(link("https://x/a_(b)", "w")), "[w](https://x/a_(b\\))"],
    ["a literal character reference", run("&#65;"), "&#38;#65;"],
    ["a code span holding a backtick", run(code("a`b")), "`a`\\``b`"],
  ];
  it.each(conservative)("%s", (_, r, text) => {
    const written = serializeInline(r);
    expect(written).toBe(text);
  });

  it("keeps a code span's backtick as text when the span cannot hold it", () => {
    expect(parseInline(serializeInline(run(code("a`b"))))).toEqual(run(code("a"), "`", code("b")));
  });
});
