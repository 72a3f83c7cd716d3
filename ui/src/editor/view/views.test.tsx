// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { b, code, h, i, item, link, ol, p, quote, run, t, table, todo, ul, wiki, codeBlock } from "../testing/builders";
import { mount, type Mounted } from "../testing/render";
import type { Block } from "../model/types";
import { BlockView, type BlockCallbacks } from "./BlockView";
import { domPointToPosition } from "./mapping";
import { position } from "../model/position";

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

function callbacks(): BlockCallbacks {
  return {
    onWikilinkClick: vi.fn(),
    onToggleTodo: vi.fn(),
    onImageResize: vi.fn(),
    onDeleteBlock: vi.fn(),
    onCodeChange: vi.fn(),
    onInsertBelow: vi.fn(),
    onConvertToEmptyParagraph: vi.fn(),
    onTableCommand: vi.fn(),
  };
}

function show(blocks: Block[], cb = callbacks()): HTMLElement {
  mounted = mount(
    <div className="md-editor" contentEditable suppressContentEditableWarning>
      {blocks.map((block, index) => (
        <BlockView key={index} block={block} index={index} {...cb} />
      ))}
    </div>,
  );
  return mounted.container.firstElementChild as HTMLElement;
}

describe("block views", () => {
  it("shows an empty paragraph as one zero width space the mapping counts as nothing", () => {
    const root = show([p("")]);
    const span = root.querySelector("p.md-paragraph > span")!;
    expect(span.textContent).toBe("\u200b");
    expect(domPointToPosition(root, span.firstChild!, 1)).toEqual(position(0, 0));
  });

  it.each([
    [["bold", "code"], "CODE > STRONG"],
    [["code", "bold"], "STRONG > CODE"],
  ] as const)("nests marks %j innermost first", (marks, nesting) => {
    const root = show([p(t("x", ...marks))]);
    const [outer, inner] = nesting.split(" > ");
    const el = root.querySelector(`span > ${outer!.toLowerCase()} > ${inner!.toLowerCase()}`);
    expect(el?.textContent).toBe("x");
    expect(root.querySelector("code")!.className).toBe("md-inline-code");
  });

  it("draws a level-4 heading with its classes and index", () => {
    const root = show([p("a"), p("b"), h(4, "x")]);
    const el = root.querySelector("h4")!;
    expect(el.className).toBe("md-heading md-h4");
    expect(el.getAttribute("data-block-index")).toBe("2");
  });

  it("gives list items and descriptions their paths", () => {
    const list = ul(item({ text: "a" }), item({ text: "b", sublist: ul("x", "y", item({ text: "z", descriptions: ["d"] })) }));
    const root = show([p(""), p(""), p(""), list]);
    const third = root.querySelector('[data-path="3.1.2"]')!;
    expect(third.tagName).toBe("LI");
    expect(third.querySelector('[data-path="3.1.2.-2.0"]')?.textContent).toBe("d");
    expect(root.querySelectorAll("ul[data-block-index]")).toHaveLength(1);
  });

  it("shows a wikilink:// link as a wikilink that opens its decoded target", () => {
    const cb = callbacks();
    const root = show([p("a ", link("wikilink://Foo%20Bar", "x"))], cb);
    const w = root.querySelector(".md-wikilink")!;
    expect(w.textContent).toBe("x");
    w.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(cb.onWikilinkClick).toHaveBeenCalledWith("Foo Bar");
    expect(domPointToPosition(root, root.querySelector('[data-inline-index="0"]')!.firstChild!, 2)).toEqual(position(0, 2));
  });

  it("shows a wikilink's alias and counts it as one unit", () => {
    const root = show([p(wiki("Page", "alias"), "z")]);
    expect(root.querySelector(".md-wikilink")!.textContent).toBe("alias");
    expect(domPointToPosition(root, root.querySelector('[data-inline-index="1"]')!.firstChild!, 1)).toEqual(position(0, 2));
  });

  it("never lets an ordinary link navigate", () => {
    const root = show([p(link("https://example.com", "x"))]);
    const a = root.querySelector("a.md-link")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    a.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(a.getAttribute("href")).toBe("https://example.com");
  });

  it("toggles a to-do from its checkbox and shows nothing for an unknown block", () => {
    const cb = callbacks();
    const root = show([{ type: "mystery" } as unknown as Block, todo(true, "done")], cb);
    expect(root.querySelector('[data-block-index="0"]')).toBeNull();
    const box = root.querySelector<HTMLInputElement>('[data-block-index="1"] input.md-todo-checkbox')!;
    expect(box.checked).toBe(true);
    box.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(cb.onToggleTodo).toHaveBeenCalledWith(1);
  });

  it("marks a quote's other children opaque with their own paths", () => {
    const root = show([quote(p("a"), ul("x"))]);
    expect(root.querySelector('p[data-path="0.0"]')?.textContent).toBe("a");
    const opaque = root.querySelector('[data-opaque][data-path="0.1"]')!;
    expect(domPointToPosition(root, opaque.querySelector("li span")!.firstChild!, 1)).toEqual(position(0, 0, [1]));
  });

  it("gives table cells their paths, the header row as h", () => {
    const root = show([p(""), table(["A", "B"], [["1", "2"]])]);
    expect(root.querySelector('th[data-path="1.h.1"]')?.textContent).toBe("B");
    expect(root.querySelector('td[data-path="1.0.0"]')?.textContent).toBe("1");
  });

  it("draws an ordered list as ol with marks inside items", () => {
    const root = show([ol(item({ text: run(b("x"), i("y")) }))]);
    expect(root.querySelector("ol.md-list li strong")?.textContent).toBe("x");
  });

  it("turns Tab in a code block into two spaces and an empty Backspace into a paragraph", () => {
    const cb = callbacks();
    const root = show([codeBlock("js", "ab"), codeBlock("", "")], cb);
    const [first, second] = Array.from(root.querySelectorAll("textarea"));
    first!.setSelectionRange(1, 1);
    first!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
    expect(cb.onCodeChange).toHaveBeenCalledWith(0, { code: "a  b" });
    second!.dispatchEvent(new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true }));
    expect(cb.onConvertToEmptyParagraph).toHaveBeenCalledWith(1);
  });

  it("renders code spans with their class", () => {
    const root = show([p(code("x*y"))]);
    expect(root.querySelector("code.md-inline-code")?.textContent).toBe("x*y");
  });
});
