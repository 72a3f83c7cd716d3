// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { collapsedAt, position } from "../model/position";
import { domPointToPosition, positionToDomPoint, readDomSelection, textOffsetWithin, writeDomSelection } from "./mapping";

let root: HTMLElement;

function render(html: string): void {
  document.body.innerHTML = `<div class="md-editor" contenteditable="true">${html}</div>`;
  root = document.body.firstElementChild as HTMLElement;
}

const q = (sel: string) => root.querySelector(sel)!;
const text = (sel: string, i = 0) => q(sel).childNodes[i] as Text;

beforeEach(() => render(""));

describe("reading page points", () => {
  it("counts the text nodes before the point", () => {
    render(`<p data-block-index="0"><span>hello</span><span><strong>world</strong></span></p>`);
    expect(domPointToPosition(root, q("strong").firstChild!, 3)).toEqual(position(0, 8));
  });

  it("reads an element point by the children before it", () => {
    render(`<p data-block-index="0"><span>ab</span><span>cd</span></p>`);
    const para = q("p");
    expect(domPointToPosition(root, para, para.childNodes.length)).toEqual(position(0, 4));
    expect(domPointToPosition(root, para, 1)).toEqual(position(0, 2));
    expect(domPointToPosition(root, para, 0)).toEqual(position(0, 0));
  });

  it("counts an empty placeholder as nothing", () => {
    render(`<p data-block-index="0"><span data-inline-empty>\u200b</span></p>`);
    expect(domPointToPosition(root, text("span"), 0)).toEqual(position(0, 0));
    expect(domPointToPosition(root, text("span"), 1)).toEqual(position(0, 0));
  });

  it("counts a link as one unit, and a point inside it as before or after it", () => {
    render(`<p data-block-index="0"><span>ab</span><a data-inline-atom href="#"><span>long link</span></a><span class="c">c</span></p>`);
    expect(domPointToPosition(root, text(".c"), 1)).toEqual(position(0, 4));
    expect(domPointToPosition(root, q("a span").firstChild!, 0)).toEqual(position(0, 2));
    expect(domPointToPosition(root, q("a span").firstChild!, 4)).toEqual(position(0, 3));
  });

  it("reads a description's path and counts only its own text", () => {
    render(
      `<ul data-block-index="3"><li data-path="3.0"><span>item</span>` +
        `<p data-path="3.0.-2.1"><span>desc</span></p>` +
        `<ul><li data-path="3.0.0"><span>sub</span></li></ul></li></ul>`,
    );
    expect(domPointToPosition(root, q("p span").firstChild!, 2)).toEqual(position(3, 2, [0, -2, 1]));
    const li = q("li");
    expect(domPointToPosition(root, li, li.childNodes.length)).toEqual(position(3, 4, [0]));
    expect(textOffsetWithin(li, li, li.childNodes.length)).toBe(4);
  });

  it("reads the header row as -1", () => {
    render(`<div data-block-index="2"><table><thead><tr><th data-path="2.h.1"><span>h</span></th></tr></thead></table></div>`);
    expect(domPointToPosition(root, q("th span").firstChild!, 1)).toEqual(position(2, 1, [-1, 1]));
  });

  it("never takes a point in a quote's list for a point in one of its paragraphs", () => {
    render(
      `<blockquote data-block-index="5"><p data-path="5.0"><span>para</span></p>` +
        `<div data-opaque data-path="5.1"><ul data-block-index="5"><li data-path="5.0"><span>item</span></li></ul></div></blockquote>`,
    );
    expect(domPointToPosition(root, q("li span").firstChild!, 2)).toEqual(position(5, 0, [1]));
  });

  it("maps nothing outside a block or outside the root", () => {
    render(`<p><span>x</span></p>`);
    expect(domPointToPosition(root, text("span"), 0)).toBeNull();
    expect(domPointToPosition(root, document.body, 0)).toBeNull();
  });
});

describe("writing positions", () => {
  it("puts an offset at the end of the earlier text node at a boundary", () => {
    render(`<p data-block-index="0"><span>abc</span><span>def</span></p>`);
    expect(positionToDomPoint(root, position(0, 3))).toEqual({ node: text("span"), offset: 3 });
    expect(positionToDomPoint(root, position(0, 4))).toEqual({ node: text("span:last-child"), offset: 1 });
    expect(positionToDomPoint(root, position(0, 99))).toEqual({ node: text("span:last-child"), offset: 3 });
  });

  it("puts offset 0 of an empty paragraph before its placeholder", () => {
    render(`<p data-block-index="0"><span data-inline-empty>\u200b</span></p>`);
    expect(positionToDomPoint(root, position(0, 0))).toEqual({ node: text("span"), offset: 0 });
  });

  it("puts a caret beside a link, never inside it", () => {
    render(`<p data-block-index="0"><a data-inline-atom href="#"><span>link</span></a></p>`);
    const para = q("p");
    expect(positionToDomPoint(root, position(0, 0))).toEqual({ node: para, offset: 0 });
    expect(positionToDomPoint(root, position(0, 1))).toEqual({ node: para, offset: 1 });
  });

  it("finds a header cell by its path", () => {
    render(`<div data-block-index="2"><table><thead><tr><th data-path="2.h.0"><span>a</span></th><th data-path="2.h.1"><span>bc</span></th></tr></thead></table></div>`);
    expect(positionToDomPoint(root, position(2, 1, [-1, 1]))).toEqual({ node: q('[data-path="2.h.1"] span').firstChild, offset: 1 });
  });

  it("gives the container itself when it has no text, and nothing for a missing block", () => {
    render(`<div data-block-index="0"></div>`);
    expect(positionToDomPoint(root, position(0, 2))).toEqual({ node: q("div"), offset: 0 });
    expect(positionToDomPoint(root, position(7, 0))).toBeNull();
  });
});

describe("the page's selection", () => {
  it("is written and read back, anchor first", () => {
    render(`<p data-block-index="0"><span>hello</span></p><p data-block-index="1"><span>world</span></p>`);
    const sel = { anchor: position(1, 2), focus: position(0, 1) };
    writeDomSelection(root, sel);
    expect(readDomSelection(root)).toEqual(sel);
  });

  it("is left alone when a position names no block", () => {
    render(`<p data-block-index="0"><span>hello</span></p>`);
    writeDomSelection(root, collapsedAt(0, 2));
    writeDomSelection(root, collapsedAt(4, 0));
    expect(readDomSelection(root)).toEqual(collapsedAt(0, 2));
  });

  it("is none when the page has no selection", () => {
    render(`<p data-block-index="0"><span>x</span></p>`);
    document.getSelection()!.removeAllRanges();
    expect(readDomSelection(root)).toBeNull();
  });
});
