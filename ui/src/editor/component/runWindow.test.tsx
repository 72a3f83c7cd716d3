// @vitest-environment jsdom
// A long page draws only the runs near the view: what the page does not hold as elements must
// still be saved, selected, deleted and found.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { surfaceHandle } from "../find/surfaceHandle";
import { mount, settle, type Mounted } from "../testing/render";
import { MarkdownEditor, type MarkdownEditorProps } from "./MarkdownEditor";

// The view shows the page's top: runs starting within the first blocks are near it.
const NEAR_BLOCKS = 60;

class TopOfPageObserver {
  constructor(private readonly report: IntersectionObserverCallback) {}
  observe(target: Element) {
    const near = Number(target.getAttribute("data-run-first")) < NEAR_BLOCKS;
    const entry = { target, isIntersecting: near, boundingClientRect: { height: 900 } } as unknown as IntersectionObserverEntry;
    queueMicrotask(() => this.report([entry], this as unknown as IntersectionObserver));
  }
  unobserve() {}
  disconnect() {}
}

const BLOCKS = 400;
const page = Array.from({ length: BLOCKS }, (_, i) => (i === BLOCKS - 1 ? "the last words: needle" : `Paragraph ${i} of a long page`)).join("\n\n");

let mounted: Mounted | null = null;
let props: MarkdownEditorProps;

beforeEach(() => {
  vi.stubGlobal("IntersectionObserver", TopOfPageObserver);
  props = { content: page, filePath: "/w/long.md", onChange: vi.fn(), onNavigate: vi.fn(), reloadKey: 0 };
});
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.unstubAllGlobals();
});

const root = () => mounted!.container.querySelector<HTMLElement>(".md-editor")!;
const lastText = () => ((props.onChange as ReturnType<typeof vi.fn>).mock.calls.at(-1)?.[0] as (() => string) | undefined)?.();

async function open() {
  mounted = mount(<MarkdownEditor {...props} />);
  await settle();
}

async function fire(event: Event) {
  await act(async () => {
    root().dispatchEvent(event);
  });
  await settle();
}

describe("a page drawn in runs", () => {
  it("draws the runs near the view and stands in for the rest at their height", async () => {
    await open();
    expect(root().querySelector('[data-block-index="0"]')).not.toBeNull();
    expect(root().querySelector(`[data-block-index="${BLOCKS - 1}"]`)).toBeNull();
    const standIns = root().querySelectorAll<HTMLElement>(".md-run-placeholder");
    expect(standIns.length).toBeGreaterThan(0);
    expect(standIns[0]!.getAttribute("contenteditable")).toBe("false");
    expect(parseFloat(standIns[0]!.style.height)).toBeGreaterThan(0);
  });

  it("saves the blocks never drawn as they were", async () => {
    await open();
    document.getSelection()!.collapse(root().querySelector('[data-block-index="0"] span')!.firstChild!, 9);
    await fire(new InputEvent("beforeinput", { inputType: "insertText", data: "X", bubbles: true, cancelable: true }));
    expect(lastText()).toBe(page.replace("Paragraph 0", "ParagraphX 0"));
  });

  it("select-all takes the whole document, so deleting empties the page", async () => {
    await open();
    await fire(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true, cancelable: true }));
    // The selection's last block is drawn where it is, so the page can show the selection.
    expect(root().querySelector(`[data-block-index="${BLOCKS - 1}"]`)).not.toBeNull();
    expect(root().querySelector('[data-block-index="200"]')).toBeNull();
    await fire(new InputEvent("beforeinput", { inputType: "deleteContentBackward", bubbles: true, cancelable: true }));
    expect(lastText()).toBe("");
    expect(root().querySelectorAll("[data-block-index]").length).toBe(1);
  });

  it("finds matches in runs not drawn and draws the run of the one asked for", async () => {
    await open();
    const handle = surfaceHandle(root())!;
    const find = async (query: string) => {
      let found!: ReturnType<typeof handle.find>;
      await act(async () => {
        found = handle.find(query, 0);
      });
      return found;
    };
    expect((await find("Paragraph")).count).toBe(BLOCKS - 1);
    const found = await find("needle");
    expect(found.count).toBe(1);
    expect(found.current?.toString()).toBe("needle");
    expect(root().querySelector(`[data-block-index="${BLOCKS - 1}"]`)?.textContent).toBe("the last words: needle");
    expect(await find("absent")).toEqual({ count: 0, ranges: [], current: null });
  });
});
