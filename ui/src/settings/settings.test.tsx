// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installBridge, SAMPLE_SETTINGS as SETTINGS } from "../commands/testBridge";
import type { Settings } from "../commands/types";
import { useSettingsStore } from "../stores/settingsStore";
import { useWikiTreeStore } from "../stores/wikiTreeStore";
import { testErrorText } from "./ProviderForm";
import { SettingsModal } from "./SettingsModal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;


let root: Root;
let host: HTMLDivElement;
let bridge: ReturnType<typeof installBridge>;
let stored: Settings;
let onClose: ReturnType<typeof vi.fn<() => void>>;
let test_: (args: Record<string, any>) => unknown;

async function open(category: string | null = "ai") {
  await act(async () => root.render(<SettingsModal initialCategory={category} onClose={onClose} />));
}

beforeEach(() => {
  localStorage.clear();
  stored = structuredClone(SETTINGS);
  useSettingsStore.setState({ settings: structuredClone(SETTINGS) });
  test_ = () => ({ latency_ms: 1234, reply: "OK" });
  bridge = installBridge({
    update_settings: ({ settings }) => {
      stored = settings;
      return null;
    },
    llm_test_provider: (args) => test_(args),
    "plugin:app|version": () => "1.2.3",
  });
  onClose = vi.fn();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

const section = (id: string) => host.querySelector(`[data-category=${id}]`) as HTMLElement;
const down = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
const byText = (root: ParentNode, sel: string, text: string) =>
  [...root.querySelectorAll(sel)].find((e) => e.textContent === text) as HTMLElement;
function type(el: HTMLInputElement, v: string) {
  return act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const fields = () => [...section("ai").querySelectorAll(".pf-field")] as HTMLElement[];
const field = (label: string) => fields().find((f) => f.firstChild!.textContent === label)?.querySelector("input") as HTMLInputElement;

describe("AI settings", () => {
  test("an entered key is saved through update_settings and never written to the page's storage", async () => {
    await open();
    expect(section("ai").textContent).toContain("已保存。可点「验证连接」确认可用");
    await type(field("API Key"), "sk-secret-123");
    expect(field("API Key").type).toBe("password");
    await down(byText(section("ai"), "button", "保存 AI 模型配置"));
    expect(stored.providers.openai.api_key).toBe("sk-secret-123");
    expect(JSON.stringify(localStorage)).not.toContain("sk-secret");
    for (let i = 0; i < localStorage.length; i++) expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("sk-secret");
    expect(section("ai").textContent).toContain("已保存");
  });

  test("choosing a tab makes it active in the draft only until saved; Base URL shows only when the entry has the key", async () => {
    await open();
    expect(field("Base URL").value).toBe("");
    await down(byText(section("ai"), ".pf-tab", "anthropic"));
    expect(byText(section("ai"), ".pf-tab", "anthropic").className).toContain("active");
    expect(useSettingsStore.getState().settings!.active_provider).toBe("openai");
    const entry = structuredClone(SETTINGS);
    delete (entry.providers.anthropic as Partial<typeof entry.providers.anthropic>).base_url;
    await act(async () => useSettingsStore.setState({ settings: entry }));
    await down(byText(section("ai"), ".pf-tab", "anthropic"));
    expect(field("Base URL")).toBeUndefined();
    await down(byText(section("ai"), "button", "保存 AI 模型配置"));
    expect(stored.active_provider).toBe("anthropic");
  });

  test("an emptied Base URL is saved as empty text", async () => {
    await open();
    await down(byText(section("ai"), ".pf-tab", "ollama"));
    await type(field("Base URL"), "");
    await down(byText(section("ai"), "button", "保存 AI 模型配置"));
    expect(stored.providers.ollama.base_url).toBe("");
  });

  test("the test sends the entry as edited and reports latency and reply; an edit sets it back", async () => {
    await open();
    await type(field("API Key"), "sk-unsaved");
    await down(section("ai").querySelector(".pf-test")!);
    expect(bridge.named("llm_test_provider")[0].args.provider).toEqual({ ...SETTINGS.providers.openai, api_key: "sk-unsaved" });
    expect(section("ai").querySelector(".pf-test-ok")!.textContent).toBe("连接正常 · 1.2s · 回复:OK");
    await type(field("Model"), "gpt2");
    expect(section("ai").querySelector(".pf-test-ok")).toBeNull();
  });

  test("a verified saved draft says so", async () => {
    await open();
    await type(field("API Key"), "k");
    await down(section("ai").querySelector(".pf-test")!);
    await down(byText(section("ai"), "button", "保存 AI 模型配置"));
    expect(section("ai").textContent).toContain("已设置并验证通过，修改任意字段可重新保存");
  });

  test("a failed test shows the first line of the error, cut at 160 characters", async () => {
    const long = "HTTP 401: " + "x".repeat(200) + "\nsecond line";
    test_ = () => Promise.reject(long);
    await open();
    await down(section("ai").querySelector(".pf-test")!);
    const err = section("ai").querySelector(".pf-test-error") as HTMLElement;
    expect(err.textContent).toBe(long.slice(0, 160) + "…");
    expect(err.title).toBe(err.textContent);
    expect(testErrorText("short\nmore")).toBe("short");
  });

  test("the test button waits for a model", async () => {
    await open();
    await down(byText(section("ai"), ".pf-tab", "anthropic"));
    expect((section("ai").querySelector(".pf-test") as HTMLButtonElement).disabled).toBe(true);
  });

  test("changing the theme discards unsaved provider edits", async () => {
    await open();
    await type(field("API Key"), "typed");
    await down(byText(section("appearance"), "button", "Light"));
    expect(stored.theme).toBe("light");
    expect(stored.providers.openai.api_key).toBe("");
    expect(field("API Key").value).toBe("");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
});

describe("wiki folder", () => {
  test("a folder chosen in the storage section is saved, then its tree is read from it", async () => {
    // As the back end does: listings and watches reach only the folder the saved settings name.
    const inside = ({ dir }: Record<string, any>) => {
      if (dir !== stored.wiki_dir) throw `path is outside the wiki folder: ${dir}`;
    };
    bridge.handlers["plugin:dialog|open"] = () => "/new";
    bridge.handlers.list_pages = (args) => (inside(args), [{ name: "A.md", path: "/new/A.md", is_dir: false, content_path: null, children: [] }]);
    bridge.handlers.watch_wiki_dir = (args) => (inside(args), null);
    await open("storage");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await down(byText(section("storage"), "button", "更换"));
    await vi.waitFor(() => expect(useWikiTreeStore.getState().pageTree.length).toBe(1));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
    expect(stored.wiki_dir).toBe("/new");
    expect(useWikiTreeStore.getState().wikiDir).toBe("/new");
  });
});

describe("dialog", () => {
  test("opens on the asked category, else on the account", async () => {
    await open("ai");
    expect(section("ai").hidden).toBe(false);
    expect(section("account").hidden).toBe(true);
    await open("nonsense");
    await act(async () => root.unmount());
    root = createRoot(host);
    await open("nonsense");
    expect(section("account").hidden).toBe(false);
  });

  test("Escape from a field closes it; mouse-downs inside do not reach the backdrop", async () => {
    await open();
    await down(host.querySelector(".sm-dialog")!);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => void field("Model").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("import needs a wiki folder; about shows the version and opens links through the opener", async () => {
    bridge.handlers["plugin:opener|open_url"] = () => null;
    await act(async () => useSettingsStore.setState({ settings: { ...SETTINGS, wiki_dir: null } }));
    await open("about");
    expect(section("import").textContent).toContain("请先在「存储」中选择 Wiki 目录");
    expect(section("about").textContent).toContain("v1.2.3");
    await down(byText(section("about"), ".sp-about-link span", "隐私政策").parentElement!);
    await vi.waitFor(() => expect(bridge.named("plugin:opener|open_url")).toHaveLength(1), { timeout: 5000 });
    expect(bridge.named("plugin:opener|open_url")[0].args.url).toMatch(/^https:\/\/.*\/privacy\.html$/);
  });
});
