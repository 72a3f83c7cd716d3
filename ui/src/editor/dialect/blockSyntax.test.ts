import { describe, expect, it } from "vitest";
import {
  b,
  codeBlock,
  divider,
  h,
  i,
  image,
  item,
  ol,
  p,
  quote,
  run,
  t,
  table,
  todo,
  ul,
} from "../testing/builders";
import type { Block } from "../model/types";
import { blockListsEquivalent } from "../model/equivalence";
import { parseBlocks } from "./parseBlocks";
import { serializeBlocks } from "./serialize";

const lines = (...ls: string[]) => ls.join("\n");

describe("reading blocks", () => {
  const cases: [string, string, Block[]][] = [
    ["consecutive lines are separate paragraphs", lines("line one", "line two"), [p("line one"), p("line two")]],
    ["indentation stays in a paragraph", "  indented", [p("  indented")]],
    ["indented code is a paragraph", "    code()", [p("    code()")]],
    ["no space after #", "#Title", [p("#Title")]],
    ["seven #", "####### x", [p("####### x")]],
    ["closing #s are content", "## Title ##", [h(2, "Title ##")]],
    ["setext underline is a divider", lines("Title", "----"), [p("Title"), divider()]],
    ["front matter", lines("---", "a: 1", "---"), [divider(), p("a: 1"), divider()]],
    ["top-level to-do", "- [ ] buy milk", [todo(false, "buy milk")]],
    ["checked with X", "* [X] done", [todo(true, "done")]],
    ["to-do after an item is an item", lines("- a", "- [ ] buy milk"), [ul("a", "[ ] buy milk")]],
    ["empty box with nothing after", "- [ ]", [ul("[ ]")]],
    ["a numbered list keeps its first number only", lines("3. three", "7. seven"), [{ ...ol("three", "seven"), start: 3 }]],
    ["a list starting at 1 has no start", lines("1. one", "5. two"), [ol("one", "two")]],
    [
      "three levels",
      lines("- a", "  - b", "    - c"),
      [ul(item({ text: "a", sublist: ul(item({ text: "b", sublist: ul("c") })) }))],
    ],
    ["kinds at one level make two lists", lines("- a", "1. b"), [ul("a"), ol("b")]],
    ["description", lines("- a", "  more text"), [ul(item({ text: "a", descriptions: ["more text"] }))]],
    ["blank line ends the list", lines("- a", "", "  more text"), [ul("a"), p("  more text")]],
    ["nested quote", lines("> a", "> > b"), [quote(p("a"), quote(p("b")))]],
    ["indented > is no quote", " > a", [p(" > a")]],
    [
      "table with alignment",
      lines("| a | b | c | d |", "|:--|--:|:-:|---|", "| 1 | 2 | 3 | 4 |"),
      [{ ...table(["a", "b", "c", "d"], [["1", "2", "3", "4"]]), alignments: ["left", "right", "center", null] }],
    ],
    ["table without outer pipes", lines("a | b", "---|---", "c | d"), [table(["a", "b"], [["c", "d"]])]],
    ["column widths", lines("| a | b |", "| --- | --- |", "<!-- colwidths=120,80 -->"), [table(["a", "b"], [], [120, 80])]],
    ["column widths of another count are dropped", lines("| a | b |", "| --- | --- |", "<!-- colwidths=120 -->"), [table(["a", "b"], [])]],
    [
      "a zero width leaves the annotation as text",
      lines("| a | b |", "| --- | --- |", "<!-- colwidths=0,80 -->"),
      [table(["a", "b"], []), p("<!-- colwidths=0,80 -->")],
    ],
    ["image with width", "![a](b.png)<!-- width=300 -->", [image("b.png", "a", 300)]],
    ["image with trailing text", "![a](b.png) trailing", [p("![a](b.png) trailing")]],
    ["embed of another file", "![[notes.pdf]]", [image("notes.pdf", "notes.pdf")]],
    ["unclosed fence", lines("```js", "a", "", "b"), [codeBlock("js", "a\n\nb")]],
    ["fence keeps indentation", lines("```", "  x", "```"), [codeBlock("", "  x")]],
    ["empty text", "", [p("")]],
    ["only blank lines", "\n \n\t\n", [p("")]],
    ["CRLF reads as LF", "# T\r\n- a\r\n- [ ] b\r\n\r\ntext\r\n", [h(1, "T"), ul("a", "[ ] b"), p("text")]],
    ["underline, not strong", "__x__", [p(t("x", "underline"))]],
  ];
  it.each(cases)("%s", (_, text, expected) => {
    expect(parseBlocks(text)).toEqual(expected);
  });

  it("keeps a lone carriage return in the text, so such a heading reads as a paragraph", () => {
    expect(parseBlocks("# a\rb")).toEqual([p("# a\rb")]);
  });
});

// Where the dialect as first described would lose or change text, the reader
// keeps it.
describe("reading keeps text the plain rules would lose", () => {
  const cases: [string, string, Block[]][] = [
    ["a pipe line over a bullet is no table", lines("a | b", "- item"), [p("a | b"), ul("item")]],
    ["a pipe line over a divider is no table", lines("a | b", "---"), [p("a | b"), divider()]],
    ["a separator with other text is no separator", lines("a | b", "--|-- x"), [p("a | b"), p("--|-- x")]],
    ["a lone pipe has no header cell", lines("|", "|---|"), [p("|"), p("|---|")]],
    ["escaped pipe in a cell", lines("| a \\| b | c |", "| --- | --- |"), [table(["a | b", "c"], [])]],
    ["pipe in a code span in a cell", lines("| `a\\|b` |", "| --- |"), [{ ...table([""], []), headers: [run(t("a|b", "code"))] }]],
    [
      "a second run of nested items joins the sublist",
      lines("- a", "  - b", "  1. c"),
      [ul(item({ text: "a", sublist: ul("b", "c") }))],
    ],
    [
      "nested items that fall back short of the base join the sublist",
      lines("- a", "    - b", "  - c"),
      [ul(item({ text: "a", sublist: ul("b", "c") }))],
    ],
    ["a fence's closing line with text is code", lines("```", "a", "``` not closed", "```"), [codeBlock("", "a\n``` not closed")]],
    ["a longer fence holds a shorter one", lines("````md", "```js", "x", "```", "````"), [codeBlock("md", "```js\nx\n```")]],
    ["escaped heading marker", "\\# not a heading", [p("# not a heading")]],
    ["escaped list number", "1\\. not a list", [p("1. not a list")]],
  ];
  it.each(cases)("%s", (_, text, expected) => {
    expect(parseBlocks(text)).toEqual(expected);
  });
});

describe("writing blocks", () => {
  const cases: [string, Block[], string][] = [
    ["blocks with one blank line between", [p("a"), h(2, "b"), divider()], lines("a", "", "## b", "", "---")],
    ["an empty paragraph writes nothing", [p("a"), p(""), p("b")], "a\n\n\n\nb"],
    [
      "nested ordered sublist",
      [ul(item({ text: "a", sublist: ol("b") }), "c")],
      lines("- a", "  1. b", "- c"),
    ],
    ["description indented by the marker", [ol(item({ text: "x", descriptions: ["d"] }))], lines("1. x", "   d")],
    ["column widths rounded", [table(["a", "b"], [], [120.4, 80.6])], lines("| a | b |", "| --- | --- |", "<!-- colwidths=120,81 -->")],
    ["a quote's paragraphs on consecutive lines", [quote(p("a"), p("b"))], lines("> a", "> b")],
    ["an empty quote line keeps its space", [quote(p("a"), p(""), p("b"))], lines("> a", "> ", "> b")],
    ["a to-do", [todo(true, "x"), todo(false, "y")], lines("- [x] x", "", "- [ ] y")],
    ["image with width", [image("a.png", "a", 300)], "![a](a.png)<!-- width=300 -->"],
    ["image without width", [image("a.png", "a", 0)], "![a](a.png)"],
    ["code block", [codeBlock("js", "x\ny")], lines("```js", "x", "y", "```")],
    ["table rows are not padded", [table(["a", "b"], [["1"], ["1", "2", "3"]])], lines("| a | b |", "| --- | --- |", "| 1 |", "| 1 | 2 | 3 |")],
    ["a table without header cells or rows", [table([], [])], ""],
    ["numbers restart in sublists", [ol("a", item({ text: "b", sublist: ol("c", "d") }))], lines("1. a", "2. b", "  1. c", "  2. d")],
  ];
  it.each(cases)("%s", (_, blocks, text) => {
    expect(serializeBlocks(blocks)).toBe(text);
  });
});

// Each case holds text that the plain canonical form would lose or change;
// the writer's form reads back as the same blocks.
describe("writing keeps text the plain form would lose", () => {
  const cases: [string, Block[], string, Block[]?][] = [
    ["a paragraph that starts like a heading", [p("# x")], "\\# x"],
    ["a paragraph that starts like a list", [p("- x")], "\\- x"],
    ["a paragraph that starts like a numbered list", [p("12. x")], "12\\. x"],
    ["a paragraph that starts like a quote", [p("> x")], "\\> x"],
    ["a paragraph that is a divider", [p("---")], "\\---"],
    ["a paragraph of asterisks", [p("***")], "\\***"],
    ["a paragraph that opens a fence", [p("```js")], "\\`\\`\\`js"],
    ["a paragraph that reads as an image", [p("![a](b.png)")], "\\!\\[a\\](b.png)"],
    ["a paragraph with a literal backslash before #", [p("\\# x")], "\\\\\\# x"],
    ["a first item that reads as a to-do", [ul("[ ] x")], "- \\[ ] x"],
    ["a first item that reads as a divider", [ul("---")], "- \\---"],
    ["a description that reads as an item", [ul(item({ text: "a", descriptions: ["- b"] }))], lines("- a", "  \\- b")],
    ["a pipe in a cell", [table(["a|b"], [["c|d"]])], lines("| a\\|b |", "| --- |", "| c\\|d |")],
    ["a cell ending in a backslash", [table(["a\\"], [])], lines("| a\\ |", "| --- |")],
    ["a row without cells", [table(["a"], [[]])], lines("| a |", "| --- |", "|")],
    [
      "rows whose header cells were all deleted",
      [table([], [["x", "y"]])],
      lines("|  |  |", "| --- | --- |", "| x | y |"),
      [table(["", ""], [["x", "y"]])],
    ],
    ["a code line that would close the fence", [codeBlock("", "a\n```\nb")], lines("````", "a", "```", "b", "````")],
    ["a language starting with a backtick", [codeBlock("`md", "x")], lines("``` `md", "x", "```")],
    ["a quoted list followed by an indented paragraph", [quote(ul("a"), p("  b"))], lines("> - a", "> ", ">   b")],
    ["a quoted table followed by a line with a pipe", [quote(table(["h"], []), p("x | y"))], lines("> | h |", "> | --- |", "> ", "> x | y")],
    ["bold and italic", [p(t("x", "bold", "italic"))], "***x***"],
    ["a zero column width is not written", [table(["a", "b"], [], [0, 80])], lines("| a | b |", "| --- | --- |"), [table(["a", "b"], [])]],
  ];
  it.each(cases)("%s", (_, blocks, text, readBack) => {
    const written = serializeBlocks(blocks);
    expect(written).toBe(text);
    expect(blockListsEquivalent(parseBlocks(written), readBack ?? blocks)).toBe(true);
  });
});

// A page loaded and saved unchanged keeps what its numbers and separator line say.
describe("list numbers and column alignments survive a load and a save", () => {
  const cases: [string, string, string][] = [
    ["a list starting at 3", lines("3. item", "4. next"), lines("3. item", "4. next")],
    ["numbers after the first follow it", lines("3. item", "9. next"), lines("3. item", "4. next")],
    ["a list starting at 0", lines("0. zero", "1. one"), lines("0. zero", "1. one")],
    ["a nested list keeps its own start", lines("- a", "  5. b", "  6. c"), lines("- a", "  5. b", "  6. c")],
    [
      "alignments of every kind",
      lines("| l | r | c | n |", "|:--|--:|:-:|---|", "| 1 | 2 | 3 | 4 |"),
      lines("| l | r | c | n |", "| :--- | ---: | :---: | --- |", "| 1 | 2 | 3 | 4 |"),
    ],
    ["a table without alignments stays plain", lines("| a |", "|---|"), lines("| a |", "| --- |")],
  ];
  it.each(cases)("%s", (_, text, written) => {
    const blocks = parseBlocks(text);
    expect(serializeBlocks(blocks)).toBe(written);
    expect(blockListsEquivalent(parseBlocks(serializeBlocks(blocks)), blocks)).toBe(true);
  });

  it("tells lists of other start numbers and tables of other alignments apart", () => {
    expect(blockListsEquivalent(parseBlocks("3. a"), parseBlocks("1. a"))).toBe(false);
    expect(blockListsEquivalent(parseBlocks("| a |\n|--:|"), parseBlocks("| a |\n|---|"))).toBe(false);
  });
});

describe("writing then reading", () => {
  it("gives back a page holding every kind of block", () => {
    const blocks: Block[] = [
      h(1, "Title"),
      p("text with ", b("bold"), " and ", i("italic")),
      ul(item({ text: "a", descriptions: ["d1", "d2"], sublist: ol("x", "y") }), "b"),
      todo(false, "task"),
      quote(p("q1"), p("q2")),
      codeBlock("ts", "const x = 1;"),
      table(["h1", "h2"], [["1", "2"]], [100, 200]),
      image("asset://localhost/a.png", "_resources/a.png", 250),
      divider(),
    ];
    expect(blockListsEquivalent(parseBlocks(serializeBlocks(blocks)), blocks)).toBe(true);
  });

  it("reads a description that starts with '- ' back as a description, not a nested item", () => {
    const blocks = [ul(item({ text: "x", descriptions: ["- y"] }))];
    expect(parseBlocks(serializeBlocks(blocks))).toEqual(blocks);
  });

  it("keeps text an empty heading cannot hold as a paragraph", () => {
    expect(parseBlocks(serializeBlocks([h(2, "")]))).toEqual([p("## ")]);
  });
});

describe("pages nested deeper than the reader follows", () => {
  it("read without exhausting the stack, keeping every line's text", () => {
    const deepQuote = ">".repeat(5000) + " deep";
    const deepList = Array.from({ length: 1000 }, (_, k) => " ".repeat(k) + "- item" + k).join("\n");
    for (const text of [deepQuote, deepList]) {
      const blocks = parseBlocks(text);
      const again = parseBlocks(serializeBlocks(blocks));
      expect(blockListsEquivalent(again, blocks)).toBe(true);
    }
    expect(JSON.stringify(parseBlocks(deepList))).toContain("item999");
    expect(JSON.stringify(parseBlocks(deepQuote))).toContain("deep");
  });
});
