// What the editor's end-to-end tests and benchmark share: a wiki folder, the program opened on
// it through the settings, real keys and pointer moves through WebDriver, and the editor's own
// model (bundled from the sources) to read pages back.
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { Driver } from "./webdriver.mjs";

const uiDir = new URL("../../ui/", import.meta.url).pathname;
export const requireUi = createRequire(join(uiDir, "package.json"));

export const KEY = { Enter: "\uE007", Backspace: "\uE003", Control: "\uE009", Shift: "\uE008", Left: "\uE012", End: "\uE010" };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it gives a truthy value, and gives that value.
export async function waitUntil(check, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("condition not met in time");
    await sleep(50);
  }
}

// Page-side helpers put in front of every script.
export const H = `
  const $ = (s) => document.querySelector(s);
  const $$ = (s) => [...document.querySelectorAll(s)];
  const down = (el, init = {}) => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1, ...init }));
  const row = (suffix) => $$(".tree-row").find((r) => r.dataset.path && r.dataset.path.endsWith(suffix));
  const editor = () => $(".md-editor");
`;

export function makeWiki(root, pages) {
  mkdirSync(join(root, "_resources"), { recursive: true });
  for (const [name, text] of Object.entries(pages)) {
    mkdirSync(join(root, name, ".."), { recursive: true });
    writeFileSync(join(root, name), text);
  }
}

/** The editor's model and dialect, bundled from the sources for node. */
export async function loadEditorModel() {
  const esbuild = requireUi("esbuild");
  const out = join(process.env.FW_E2E_TMP ?? "/tmp", `editor-model-${process.pid}.mjs`);
  await esbuild.build({
    entryPoints: [join(uiDir, "src/editor/index.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    outfile: out,
    logLevel: "error",
  });
  return import(out);
}

export class EditorSession {
  static async open(wiki) {
    const d = await Driver.start(process.env.FW_E2E_DRIVER);
    await d.open(process.env.FW_E2E_PROGRAM);
    const s = new EditorSession(d);
    await d.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root *');");
    await s.page(`
      const st = await fw.invoke("get_settings");
      await fw.invoke("update_settings", { settings: { ...st, wiki_dir: args[0], onboarded: true } });
      return true;`, wiki);
    await d.request("POST", `/session/${d.session}/refresh`, {});
    await s.until(`return !!$(".layout");`);
    await s.page(`const b = $(".rail-button[data-view=wiki]"); if (b) down(b); return true;`);
    return s;
  }

  constructor(d) {
    this.d = d;
  }

  async page(body, ...args) {
    const r = await this.d.run(H + body, ...args);
    if (r.thrown) throw new Error(r.thrown);
    return r.value;
  }

  /** Waits until the page script gives a true value (polled every 20 ms). */
  async until(body, ms = 15000) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await this.page(body);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
      await sleep(20);
    }
  }

  /** Opens a page of the wiki in the editor through the tree. */
  async openPage(suffix) {
    // The tree draws the rows in view only: each look scrolls it on by half a screen
    // (round to the top again) until the row shows.
    await this.until(`
      if (row(${JSON.stringify(suffix)})) return true;
      const panel = $(".tree-panel");
      if (panel) panel.scrollTop = panel.scrollTop + panel.clientHeight >= panel.scrollHeight ? 0 : panel.scrollTop + panel.clientHeight / 2;
      return false;`);
    await this.page(`down(row(${JSON.stringify(suffix)})); return true;`);
    await this.until(`return !!editor() && $(".tab.active") && ($(".tab.active").dataset.tabPath || "").endsWith(${JSON.stringify(suffix)});`);
    await sleep(40);
  }

  actions(list) {
    return this.d.request("POST", `/session/${this.d.session}/actions`, { actions: list });
  }

  /** Real key presses: each item a character or a KEY value, or [modifier, key]. */
  async keys(...items) {
    const actions = [];
    for (const it of items) {
      if (Array.isArray(it)) {
        const [mod, k] = it;
        actions.push({ type: "keyDown", value: mod }, { type: "keyDown", value: k }, { type: "keyUp", value: k }, { type: "keyUp", value: mod });
      } else {
        for (const ch of [...it]) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
      }
    }
    await this.actions([{ type: "key", id: "keyboard", actions }]);
  }

  /** Real pointer steps of one mouse, starting with a move to a page point. */
  pointer(x, y, steps) {
    const at = (px, py, duration = 0) => ({ type: "pointerMove", duration, x: Math.round(px), y: Math.round(py), origin: "viewport" });
    return this.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [at(x, y), ...steps(at)] }]);
  }

  /** A real click at a page point. */
  click(x, y) {
    return this.pointer(x, y, () => [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  }

  /** A real drag between two page points. */
  drag(x0, y0, x1, y1) {
    return this.pointer(x0, y0, (at) => [{ type: "pointerDown", button: 0 }, at(x1, y1, 100), { type: "pointerUp", button: 0 }]);
  }

  /** Clicks just after the last character of the block at that index. */
  async clickEndOf(blockIndex) {
    const p = await this.page(`
      const el = editor().querySelector('[data-block-index="' + args[0] + '"]');
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let last = null;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.length) last = n;
      const r = document.createRange();
      r.setStart(last, last.data.length);
      r.setEnd(last, last.data.length);
      const b = r.getClientRects()[0] || last.parentElement.getBoundingClientRect();
      return { x: b.right + 1, y: b.top + b.height / 2 };`, blockIndex);
    await this.click(p.x, p.y);
    await sleep(60);
  }

  close() {
    return this.d.close();
  }
}
