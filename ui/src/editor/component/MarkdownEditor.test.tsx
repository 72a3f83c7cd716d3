// @vitest-environment jsdom
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, settle, type Mounted } from "../testing/render";
import { MarkdownEditor, SERIALIZE_MEASURE, type MarkdownEditorProps } from "./MarkdownEditor";

// Every document read from a page text, weakly, to see what outlives its page.
const read = vi.hoisted(() => ({ docs: [] as { text: string; blocks: WeakRef<object[]> }[] }));
vi.mock("../dialect/parseBlocks", async (importOriginal) => {
  const real = await importOriginal<typeof import("../dialect/parseBlocks")>();
  return {
    ...real,
    parseBlocks: (text: string) => {
      const blocks = real.parseBlocks(text);
      read.docs.push({ text, blocks: new WeakRef(blocks) });
      return blocks;
    },
  };
});

let mounted: Mounted | null = null;
let props: MarkdownEditorProps;

beforeEach(() => {
  props = { content: "", filePath: "/w/a.md", onChange: vi.fn(), onNavigate: vi.fn(), reloadKey: 0 };
});
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

async function open(content: string, extra: Partial<MarkdownEditorProps> = {}) {
  props = { ...props, content, ...extra };
  mounted = mount(<MarkdownEditor {...props} />);
  await settle();
  return root();
}

const root = () => mounted!.container.querySelector<HTMLElement>(".md-editor")!;

function caretIn(el: Node, offset: number) {
  const text = el.nodeType === 3 ? el : el.firstChild!;
  document.getSelection()!.collapse(text, offset);
}

async function input(inputType: string, data: string | null = null) {
  await act(async () => {
    root().dispatchEvent(new InputEvent("beforeinput", { inputType, data, bubbles: true, cancelable: true }));
  });
  await settle();
}

async function key(k: string, init: KeyboardEventInit = {}) {
  const ev = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  await act(async () => {
    root().dispatchEvent(ev);
  });
  await settle();
  return ev;
}

const lastText = () => {
  const calls = (props.onChange as ReturnType<typeof vi.fn>).mock.calls;
  return (calls[calls.length - 1]?.[0] as (() => string) | undefined)?.();
};

describe("loading and reporting", () => {
  it("shows a long page's head at once and takes edits only once the whole page is read", async () => {
    // Just over the length from which a page is shown from its head.
    const lines = Array.from({ length: 1800 }, (_, i) => `Line ${i} of a long page, with some words`);
    props = { ...props, content: lines.join("\n") };
    mounted = mount(<MarkdownEditor {...props} />);
    expect(root().querySelector("p")!.textContent).toBe("Line 0 of a long page, with some words");
    caretIn(root().querySelector("p span")!, 4);
    const early = new InputEvent("beforeinput", { inputType: "insertText", data: "x", bubbles: true, cancelable: true });
    await act(async () => {
      root().dispatchEvent(early);
    });
    expect(early.defaultPrevented).toBe(true);
    await key("Enter");
    expect(props.onChange).not.toHaveBeenCalled();
    await settle(100);
    caretIn(root().querySelector("p span")!, 4);
    await input("insertText", "!");
    expect(lastText()).toBe(["Line! 0 of a long page, with some words", ...lines.slice(1)].join("\n\n"));
  }, 30_000);

  it("reports nothing for a load and the page text for the first edit", async () => {
    const r = await open("# Title\n\nhello");
    expect(props.onChange).not.toHaveBeenCalled();
    caretIn(r.querySelector("p span")!, 5);
    await input("insertText", "!");
    expect(lastText()).toBe("# Title\n\nhello!");
  });

  it("reports edits with a reader that writes no text until called, then the text of that moment", async () => {
    const r = await open("hello");
    const measured = () => performance.getEntriesByName(SERIALIZE_MEASURE).length;
    performance.clearMeasures(SERIALIZE_MEASURE);
    caretIn(r.querySelector("p span")!, 5);
    await input("insertText", "!");
    const first = (props.onChange as ReturnType<typeof vi.fn>).mock.calls[0]![0] as () => string;
    await input("insertText", "?");
    expect(measured()).toBe(0);
    expect(first()).toBe("hello!?");
    expect(measured()).toBe(1);
  });

  it("keeps document and history when only the content changes, and reloads for a new reload key", async () => {
    await open("one");
    caretIn(root().querySelector("p span")!, 3);
    await input("insertText", "x");
    mounted!.rerender(<MarkdownEditor {...props} content="something else" />);
    await settle();
    expect(root().textContent).toBe("onex");
    await key("z", { ctrlKey: true });
    expect(root().textContent).toBe("one");
    mounted!.rerender(<MarkdownEditor {...props} content="something else" reloadKey={1} />);
    await settle();
    expect(root().textContent).toBe("something else");
  });

  it("loads wikilinks and resource embeds and saves them back unchanged", async () => {
    await open("see [[Page|here]] ![[_resources/a (1).png]]");
    const r = root();
    expect(r.querySelector(".md-wikilink")!.textContent).toBe("here");
    caretIn(r.querySelector("p span")!, 0);
    await input("insertText", "I ");
    expect(lastText()).toBe("I see [[Page|here]] ![[_resources/a (1).png]]");
  });
});

describe("what a page leaves behind", () => {
  setFlagsFromString("--expose-gc");
  const gc = runInNewContext("gc") as () => void;

  it("keeps nothing of a page's blocks once another page is loaded, after edits, reads and selections", async () => {
    read.docs = [];
    const r = await open("first page\n\nuntouched paragraph of the first page");
    caretIn(r.querySelector("p span")!, 5);
    await act(async () => {
      document.dispatchEvent(new Event("selectionchange"));
    });
    await settle();
    await input("insertText", "!");
    await key("z", { ctrlKey: true });
    await input("insertText", "?");
    expect(lastText()).toBe("first? page\n\nuntouched paragraph of the first page");
    // Weakly: a block of the page that no edit replaced, shared by every version of the page.
    const untouched = new WeakRef(read.docs.find((d) => d.text.startsWith("first page"))!.blocks.deref()![1]!);

    mounted!.rerender(<MarkdownEditor {...props} filePath="/w/b.md" content="second page" />);
    await settle();
    caretIn(root().querySelector("p span")!, 6);
    await input("insertText", "!");
    expect(lastText()).toBe("second! page");
    for (let i = 0; i < 3; i++) {
      gc();
      await settle(0);
    }
    expect(untouched.deref()).toBeUndefined();
  });
});

describe("composition", () => {
  it("commits the composed text once, as no undo step of its own", async () => {
    await open("ab");
    const span = root().querySelector("p span")!;
    caretIn(span, 1);
    await input("insertText", "x");
    await act(async () => {
      root().dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    });
    // What the browser writes itself while composing.
    (span.firstChild as Text).data = "ax中文b";
    await input("insertText", "中文");
    await act(async () => {
      root().dispatchEvent(new CompositionEvent("compositionend", { data: "中文", bubbles: true }));
    });
    await settle();
    expect(lastText()).toBe("ax中文b");
    expect(root().textContent).toBe("ax中文b");
    await key("z", { ctrlKey: true });
    expect(root().textContent).toBe("ab");
  });
});

describe("end spacer", () => {
  it("adds one empty paragraph however often it is pressed", async () => {
    await open("text");
    const spacer = mounted!.container.querySelector(".md-editor-end")!;
    for (let k = 0; k < 2; k++) {
      await act(async () => {
        spacer.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
      });
      await settle();
    }
    expect(root().querySelectorAll("p.md-paragraph")).toHaveLength(2);
    expect(lastText()).toBe("text\n\n");
  });
});

describe("slash menu", () => {
  it("narrows by what is typed after / and turns the block into a table on Enter", async () => {
    await open("");
    caretIn(root().querySelector("p span")!, 0);
    await key("/");
    await input("insertText", "/");
    expect(document.querySelectorAll(".md-slash-item")).toHaveLength(10);
    await key("t");
    await input("insertText", "t");
    expect(Array.from(document.querySelectorAll(".md-slash-label")).map((e) => e.textContent)).toEqual([
      "引用",
      "无序列表",
      "有序列表",
      "待办事项",
      "表格",
    ]);
    await key("a");
    await input("insertText", "a");
    expect(document.querySelectorAll(".md-slash-item")).toHaveLength(1);
    const enter = await key("Enter");
    expect(enter.defaultPrevented).toBe(true);
    expect(root().querySelectorAll("th")).toHaveLength(2);
    expect(root().textContent).not.toContain("/ta");
    expect(document.querySelector(".md-slash-menu")).toBeNull();
  });

  it("closes when a character leaves no match, keeping the text", async () => {
    await open("");
    caretIn(root().querySelector("p span")!, 0);
    await key("/");
    await input("insertText", "/");
    await key("x");
    await input("insertText", "x");
    expect(document.querySelector(".md-slash-menu")).toBeNull();
    expect(lastText()).toBe("/x");
  });
});

describe("fields inside the editor", () => {
  it("leaves keys and pastes in a code block's text area to the field", async () => {
    await open("```js\nlet a\n```");
    const area = root().querySelector("textarea")!;
    const b = new KeyboardEvent("keydown", { key: "b", ctrlKey: true, bubbles: true, cancelable: true });
    area.dispatchEvent(b);
    expect(b.defaultPrevented).toBe(false);
    const slash = new KeyboardEvent("keydown", { key: "/", bubbles: true, cancelable: true });
    area.dispatchEvent(slash);
    await settle();
    expect(document.querySelector(".md-slash-menu")).toBeNull();
  });
});

describe("cut", () => {
  it("puts the selected text on the clipboard and deletes it", async () => {
    await open("hello world");
    const text = root().querySelector("p span")!.firstChild!;
    document.getSelection()!.setBaseAndExtent(text, 0, text, 6);
    await settle();
    const data = new Map<string, string>();
    const ev = new Event("cut", { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(ev, "clipboardData", { value: { setData: (t: string, v: string) => data.set(t, v) } });
    await act(async () => {
      root().dispatchEvent(ev);
    });
    await settle();
    expect(data.get("text/plain")).toBe("hello ");
    expect(lastText()).toBe("world");
  });
});
