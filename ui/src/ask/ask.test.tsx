// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, settle } from "../commands/testBridge";
import type { Settings } from "../commands/types";
import { CONVERSATIONS_KEY, conversationTitle, readConversations, useAskStore } from "../stores/askStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useTabsStore } from "../stores/tabsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { AskPanel } from "./AskPanel";
import { useLlmTokenListener } from "./llmTokenListener";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SETTINGS: Settings = {
  active_provider: "openai",
  wiki_dir: "/w",
  theme: "dark",
  panel_width: 240,
  providers: { openai: { protocol: "openai", base_url: null, api_key: "sk-1", model: "m" } },
  onboarded: true,
};

function Harness() {
  useLlmTokenListener();
  return <AskPanel />;
}

let root: Root;
let host: HTMLDivElement;
let bridge: ReturnType<typeof installBridge>;
// Each llm_query call stays open until the test settles it.
let calls: { resolve(v: null): void; reject(e: unknown): void; args: Record<string, any> }[];

beforeEach(async () => {
  localStorage.clear();
  useAskStore.setState({
    conversations: [],
    currentId: null,
    messages: [],
    query: "",
    streamingId: null,
    streamingPhase: null,
    targetDocumentPath: null,
  });
  useSettingsStore.setState({ settings: structuredClone(SETTINGS) });
  calls = [];
  bridge = installBridge({
    llm_query: (args) => new Promise((resolve, reject) => calls.push({ resolve, reject, args })),
    "plugin:opener|open_url": () => null,
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<Harness />));
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

const $ = (s: string) => host.querySelector(s) as HTMLElement;
const $$ = (s: string) => [...host.querySelectorAll(s)] as HTMLElement[];
const down = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
const token = (payload: Record<string, unknown>) => act(async () => void bridge.emit("llm-token", payload));
const answers = () => $$(".ask-msg-assistant").map((e) => e.textContent);

async function ask(text: string) {
  await act(async () => useAskStore.getState().setQuery(text));
  await down($(".ask-send"));
  return calls[calls.length - 1];
}

describe("asking", () => {
  test("sends the question with history, folder and target, and stores the conversation before any answer", async () => {
    useAskStore.setState({ targetDocumentPath: "/w/Notes/a.md" });
    const call = await ask("  what   is\tthis  ");
    expect(call.args).toMatchObject({ question: "  what   is\tthis  ", history: [], wikiDir: "/w", targetDocument: "/w/Notes/a.md" });
    expect(call.args.streamId).toBe(useAskStore.getState().messages[1].id);
    const stored = readConversations();
    expect(stored[0].title).toBe("what is this");
    expect(stored[0].targetDocumentPath).toBe("/w/Notes/a.md");
    expect(stored[0].messages[0].content).toBe("  what   is\tthis  ");
  });

  test("phase shows until the first piece; pieces stream in; done ends the cursor", async () => {
    const call = await ask("q");
    const id = call.args.streamId;
    await token({ id, phase: "正在生成回答…" });
    expect($(".ask-phase").textContent).toBe("正在生成回答…");
    await token({ id, delta: "Hello " });
    expect($(".ask-phase")).toBeNull();
    await token({ id, delta: "**world**" });
    expect($(".ask-msg-assistant strong").textContent).toBe("world");
    expect($(".ask-cursor")).not.toBeNull();
    await token({ id, done: true });
    expect($(".ask-cursor")).toBeNull();
    await act(async () => call.resolve(null));
    expect($(".ask-send")).not.toBeNull();
    expect(readConversations()[0].messages[1].content).toBe("Hello **world**");
  });

  test("pieces of interleaved streams go to their own messages", async () => {
    const first = await ask("one");
    await token({ id: first.args.streamId, delta: "A1" });
    await down($(".ask-stop"));
    const second = await ask("two");
    await token({ id: second.args.streamId, delta: "B1" });
    await token({ id: first.args.streamId, delta: "A2" });
    await token({ id: second.args.streamId, delta: "B2" });
    expect(answers()).toEqual(["A1A2", "B1B2"]);
    expect(second.args.history).toEqual([
      { role: "user", content: "one" },
      { role: "assistant", content: "A1" },
    ]);
  });

  test("an error event ends the stream and the failed call adds no second line", async () => {
    const call = await ask("q");
    await token({ id: call.args.streamId, delta: "part" });
    await token({ id: call.args.streamId, error: "HTTP 500: boom" });
    await act(async () => call.reject("HTTP 500: boom"));
    expect(answers()).toEqual(["part\n\n✗ HTTP 500: boom".replace(/\n/g, "")]);
    expect(useAskStore.getState().messages[1].content).toBe("part\n\n✗ HTTP 500: boom");
    expect($(".ask-cursor")).toBeNull();
  });

  test("a call failing before streaming shows its message; the next question sends it as history", async () => {
    const call = await ask("q");
    await act(async () => call.reject("Active provider not configured"));
    expect(useAskStore.getState().messages[1].content).toBe("\n\n✗ Active provider not configured");
    const next = await ask("again");
    expect(next.args.history[1].content).toBe("\n\n✗ Active provider not configured");
  });

  test("stop while gathering context: phase and cursor go, later pieces still land, a later failure adds nothing", async () => {
    const call = await ask("q");
    await token({ id: call.args.streamId, phase: "正在筛选相关文档…" });
    await act(async () => useAskStore.getState().setQuery("x"));
    await act(async () => void $(".ask-input-row input").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect($(".ask-phase")).toBeNull();
    expect($(".ask-cursor")).toBeNull();
    expect(calls).toHaveLength(1);
    await token({ id: call.args.streamId, phase: "正在生成回答…" });
    expect($(".ask-phase")).toBeNull();
    await token({ id: call.args.streamId, delta: "late" });
    await act(async () => call.reject("cancelled"));
    expect(useAskStore.getState().messages[1].content).toBe("late");
  });
});

describe("answer rendering", () => {
  async function answer(md: string) {
    const call = await ask("q");
    await token({ id: call.args.streamId, delta: md });
    return $(".ask-msg-assistant");
  }

  test("raw HTML in an answer stays text", async () => {
    const el = await answer('<img src=x onerror="alert(1)"> and <script>alert(2)</script>\n\n<div>block</div>');
    expect(el.querySelector("img, script, div")).toBeNull();
    expect(el.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(el.textContent).toContain("<div>block</div>");
  });

  test.each([
    ["# Big", "h3.ask-heading"],
    ["### Small", "h4.ask-heading"],
    ["`x`", "code.ask-inline-code"],
    ["```ts\nlet a\n```", "pre.ask-code-block > code.language-ts"],
    ["> q", "blockquote.ask-blockquote"],
    ["| a | b |\n|---|---|\n| 1 | 2 |", ".ask-table-wrap > table td"],
    ["---", "hr.ask-hr"],
    ["- [x] done", "li input[type=checkbox]"],
    ["~~gone~~", "del"],
  ])("%j is drawn as %s", async (md, selector) => {
    expect((await answer(md)).querySelector(selector)).not.toBeNull();
  });

  test("links go through the opener only for allowed schemes", async () => {
    const el = await answer("[site](https://example.org/a) [bad](javascript:alert(1))");
    const [good, bad] = [...el.querySelectorAll("a.ask-link")] as HTMLElement[];
    expect(bad.hasAttribute("href")).toBe(false);
    await act(async () => void bad.click());
    await act(async () => void good.click());
    await vi.waitFor(() => expect(bridge.named("plugin:opener|open_url")).toHaveLength(1));
    await settle();
    expect(bridge.named("plugin:opener|open_url").map((c) => c.args.url)).toEqual(["https://example.org/a"]);
  });

  test("wikilinks open the page in a new tab; inside code they stay text", async () => {
    const open = vi.fn(async () => {});
    useTabsStore.setState({ openDocByPath: open });
    useWikiTreeStore.setState({
      wikiDir: "/w",
      pageTree: [{ name: "Target.md", path: "/w/Target.md", is_dir: false, content_path: null, children: [] }],
    });
    const el = await answer("see [[Target|the page]] and [[Missing]], `[[Target]]`\n\n- **[[Target]]** [md](Target.md)");
    const links = [...el.querySelectorAll("a.ask-wikilink")] as HTMLElement[];
    expect(links.map((a) => a.textContent)).toEqual(["the page", "Missing", "Target"]);
    expect(el.querySelector("code")!.textContent).toBe("[[Target]]");
    await down(links[0]);
    await down(links[1]);
    expect(open.mock.calls).toEqual([["/w/Target.md", "Target", true, true]]);
    await act(async () => void (el.querySelector("a.ask-link") as HTMLElement).click());
    expect(open.mock.calls).toHaveLength(2);
  });
});

describe("panel states and history", () => {
  test.each([
    ["empty key", { api_key: "" }, true],
    ["missing provider", null, true],
    ["placeholder key counts", { api_key: "ollama" }, false],
  ])("%s", async (_n, change, notConfigured) => {
    const s = structuredClone(SETTINGS);
    if (change) Object.assign(s.providers.openai, change);
    else s.active_provider = "nobody";
    await act(async () => useSettingsStore.setState({ settings: s }));
    expect(!!$(".ask-empty-config")).toBe(notConfigured);
    if (notConfigured) {
      expect(host.textContent).toContain(`请先在设置中为 ${s.active_provider} 填写 API Key 与模型。`);
      const before = useSettingsStore.getState().requestNavigateToSettings;
      await down([...host.querySelectorAll("button")].find((b) => b.textContent === "打开设置")!);
      expect(useSettingsStore.getState().requestNavigateToSettings).toBe(before + 1);
      expect(useSettingsStore.getState().requestedSettingsCategory).toBe("ai");
    }
  });

  test.each([
    ["a".repeat(40), "a".repeat(40)],
    ["a".repeat(41), "a".repeat(40) + "…"],
    ["   ", "新会话"],
  ])("title of %j", (text, title) => {
    expect(conversationTitle([{ id: "1", role: "user", content: text }])).toBe(title);
  });

  test.each(["not json", '{"a":1}'])("unreadable stored list %j gives an empty history", (raw) => {
    localStorage.setItem(CONVERSATIONS_KEY, raw);
    expect(readConversations()).toEqual([]);
  });

  test("deleting the open conversation takes two right-clicks on the same row", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const call = await ask("first");
      await act(async () => call.resolve(null));
      await act(async () => useAskStore.getState().setTargetDocumentPath("/w/a.md"));
      await down([...host.querySelectorAll(".ask-header button")].find((b) => b.textContent === "历史 (1)")!);
      const right = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
      await right($(".ask-history-row"));
      expect($(".ask-history-row-armed")).not.toBeNull();
      await act(async () => void vi.advanceTimersByTime(2100));
      expect($(".ask-history-row-armed")).toBeNull();
      await right($(".ask-history-row"));
      await right($(".ask-history-row"));
      expect(readConversations()).toEqual([]);
      expect(useAskStore.getState()).toMatchObject({ messages: [], currentId: null, targetDocumentPath: null });
    } finally {
      vi.useRealTimers();
    }
  });
});
