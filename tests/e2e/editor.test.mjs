// The block editor in the real program, driven with real keys and pointer moves: typing at
// block boundaries, undo and redo, the toolbar, the slash menu, pasting, images, links and
// find and replace, each checked in the file the program writes.
import assert from "node:assert/strict";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { EditorSession, KEY, makeWiki, sleep, waitUntil } from "./editorKit.mjs";

const wiki = join(process.env.FW_E2E_TMP, "editor-wiki");
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const file = (name) => readFileSync(join(wiki, name), "utf8");
const mtime = (name) => statSync(join(wiki, name)).mtimeMs;

/** Waits for the autosave to write the page and gives its text. */
async function written(name, since, check = () => true) {
  let text = "";
  try {
    await waitUntil(() => {
      if (mtime(name) <= since) return false;
      text = file(name);
      return check(text);
    }, 6000);
  } catch {
    throw new Error(`${name} not written as expected: ${JSON.stringify(file(name))} (mtime ${mtime(name)} vs ${since})`);
  }
  return text;
}

describe("editing in the real program", () => {
  let s;

  before(async () => {
    makeWiki(wiki, {
      "Typing.md": "# Title\n\nfirst line\n\nsecond line\n",
      "Tools.md": "plain words here\n",
      "Paste.md": "start\n",
      "Images.md": "before\n\n![[_resources/image (1).png]]\n\nafter\n",
      "Links.md": "see [site](https://example.com) and [[Typing]]\n",
      "Find.md": "apple pie and apple tart\n",
    });
    writeFileSync(join(wiki, "_resources", "image (1).png"), Buffer.from(PNG, "base64"));
    s = await EditorSession.open(wiki);
  });
  after(async () => s && (await s.close()));

  test("typing, Enter and Backspace at block boundaries reach the file", async () => {
    await s.openPage("/Typing.md");
    const t0 = mtime("Typing.md");
    await s.clickEndOf(1);
    await s.keys(" more", KEY.Enter, "new para", KEY.Enter, KEY.Backspace, KEY.Backspace);
    // Backspace at the start of "second line" joins it to the paragraph before.
    await s.clickEndOf(3);
    await s.keys(KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left, KEY.Left);
    await s.keys(KEY.Backspace);
    const text = await written("Typing.md", t0, (t) => t.includes("new parsecond"));
    assert.equal(text, "# Title\n\nfirst line more\n\nnew parsecond line");
    const shown = await s.page(`return editor().textContent;`);
    assert.equal(shown, "Titlefirst line morenew parsecond line");
  });

  test("undo and redo with the keyboard", async () => {
    const t0 = mtime("Typing.md");
    await s.clickEndOf(2);
    await s.keys("XY", [KEY.Control, "z"]);
    await sleep(100);
    assert.equal(await s.page(`return editor().textContent.endsWith("lineX");`), true);
    await s.keys([KEY.Control, "z"], [KEY.Control, "y"]);
    const text = await written("Typing.md", t0, (t) => t.endsWith("lineX"));
    assert.equal(text.split("\n\n").pop(), "new parsecond lineX");
  });

  test("Chinese typed as text keeps every character", async () => {
    const t0 = mtime("Typing.md");
    await s.clickEndOf(0);
    await s.keys("中文标题");
    const text = await written("Typing.md", t0, (t) => t.startsWith("# Title中文标题\n"));
    assert.match(text, /^# Title中文标题\n/);
  });

  test("the toolbar makes a dragged selection bold", async () => {
    await s.openPage("/Tools.md");
    const t0 = mtime("Tools.md");
    const box = await s.page(`
      const t = editor().querySelector("p span").firstChild;
      const r = document.createRange();
      r.setStart(t, 6); r.setEnd(t, 11);
      const b = r.getBoundingClientRect();
      return { x0: b.left + 1, x1: b.right - 1, y: b.top + b.height / 2 };`);
    await s.drag(box.x0, box.y, box.x1, box.y);
    await s.until(`return !!$(".md-floating-toolbar");`, 3000);
    const b = await s.page(`const r = $(".md-toolbar-bold").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    await s.click(b.x, b.y);
    const text = await written("Tools.md", t0, (t) => t.includes("**"));
    assert.equal(text, "plain **words** here");
  });

  test("the slash menu turns the line into a table", async () => {
    const t0 = mtime("Tools.md");
    await s.clickEndOf(0);
    await s.keys(KEY.Enter, "/");
    await s.until(`return $$(".md-slash-item").length === 10;`, 3000);
    await s.keys("t", "a");
    await s.until(`return $$(".md-slash-item").length === 1;`, 3000);
    await s.keys(KEY.Enter);
    await s.until(`return !!editor().querySelector("table");`, 3000);
    await s.keys("h1");
    const text = await written("Tools.md", t0, (t) => t.includes("| h1"));
    assert.equal(text, "plain **words** here\n\n| h1 |  |\n| --- | --- |\n|  |  |");
  });

  test("pasting plain text, Markdown and HTML: HTML is never used", async () => {
    await s.openPage("/Paste.md");
    const t0 = mtime("Paste.md");
    await s.clickEndOf(0);
    const pasted = await s.page(`
      const paste = (data) => {
        const dt = new DataTransfer();
        for (const [k, v] of Object.entries(data)) dt.setData(k, v);
        editor().dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      };
      window.__ran = false;
      paste({ "text/plain": " plain" });
      await new Promise((r) => setTimeout(r, 50));
      paste({ "text/html": "<img src=x onerror='window.__ran = true'><b>rich</b>" });
      await new Promise((r) => setTimeout(r, 50));
      paste({ "text/plain": "## Pasted\\n\\n- one\\n- two", "text/html": "<h2>Pasted</h2>" });
      await new Promise((r) => setTimeout(r, 200));
      return { ran: window.__ran, imgs: editor().querySelectorAll("img").length };`);
    assert.deepEqual(pasted, { ran: false, imgs: 0 });
    const text = await written("Paste.md", t0, (t) => t.includes("two"));
    assert.equal(text, "start plain\n\n## Pasted\n\n- one\n- two");
  });

  test("cut removes the selection and puts it on the clipboard", async () => {
    const t0 = mtime("Paste.md");
    const cut = await s.page(`
      const t = editor().querySelector("p span").firstChild;
      document.getSelection().setBaseAndExtent(t, 5, t, 11);
      await new Promise((r) => setTimeout(r, 100));
      const dt = new DataTransfer();
      editor().dispatchEvent(new ClipboardEvent("cut", { clipboardData: dt, bubbles: true, cancelable: true }));
      return dt.getData("text/plain");`);
    assert.equal(cut, " plain");
    const text = await written("Paste.md", t0, (t) => t.startsWith("start\n"));
    assert.equal(text.split("\n")[0], "start");
  });

  test("an image whose name has parentheses shows, and is saved back as the same embed", async () => {
    await s.openPage("/Images.md");
    await s.until(`const i = editor().querySelector("img.md-image-img"); return !!i && i.complete && i.naturalWidth === 1;`, 5000);
    const t0 = mtime("Images.md");
    await s.clickEndOf(0);
    await s.keys("!");
    const text = await written("Images.md", t0);
    assert.equal(text, "before!\n\n![[_resources/image (1).png]]\n\nafter");
    // Selected with a press, the image goes with Backspace.
    const img = await s.page(`const r = editor().querySelector("img.md-image-img").getBoundingClientRect(); return { x: r.left + 0.5, y: r.top + 0.5 };`);
    await s.click(img.x, img.y);
    await s.until(`return !!$(".md-image-selected");`, 3000);
    const t1 = mtime("Images.md");
    await s.keys(KEY.Backspace);
    assert.equal(await written("Images.md", t1), "before!\n\nafter");
  });

  test("a pasted image file is saved under _resources and written as an embed", async () => {
    const t0 = mtime("Images.md");
    await s.clickEndOf(0);
    await s.page(`
      const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], "shot.png", { type: "image/png" }));
      editor().dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      return true;`, PNG);
    const text = await written("Images.md", t0, (t) => t.includes("![[_resources/image-"));
    const m = /!\[\[(_resources\/image-\d{8}-\d{6}(?:[^\]]*)\.png)\]\]/.exec(text);
    assert.ok(m, text);
    assert.equal(readFileSync(join(wiki, m[1])).toString("base64"), PNG);
  });

  test("a link opens its popover, and an edit there is written", async () => {
    await s.openPage("/Links.md");
    const a = await s.page(`const r = editor().querySelector("a.md-link").getBoundingClientRect(); return { x: r.left + 3, y: r.top + r.height / 2 };`);
    await s.click(a.x, a.y);
    await s.until(`return !!$(".link-popover-menu");`, 3000);
    const t0 = mtime("Links.md");
    await s.page(`down($$(".link-popover-action")[1]); return true;`);
    await s.until(`return $$(".link-popover-input").length === 2;`, 3000);
    await s.page(`
      const [text, url] = $$(".link-popover-input");
      const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v); el.dispatchEvent(new Event("input", { bubbles: true })); };
      set(text, "docs"); set(url, "https://example.org/docs");
      down($(".link-popover-confirm"));
      return true;`);
    const text = await written("Links.md", t0);
    assert.equal(text, "see [docs](https://example.org/docs) and [[Typing]]");
  });

  test("a wikilink opens its page", async () => {
    await s.page(`down(editor().querySelector(".md-wikilink")); return true;`);
    await s.until(`return ($(".tab.active").dataset.tabPath || "").endsWith("/Typing.md");`, 5000);
  });

  test("find counts what the editor shows; replacing all writes the file once", async () => {
    await s.openPage("/Find.md");
    await s.clickEndOf(0);
    await s.keys([KEY.Control, "f"]);
    await s.until(`return document.activeElement === $(".find-bar-input");`, 3000);
    await s.keys("apple");
    await s.until(`return $(".find-bar-count").textContent === "1/2";`, 3000);
    const t0 = mtime("Find.md");
    await s.page(`
      $$(".find-bar-mode")[1].click();
      await new Promise((r) => setTimeout(r, 50));
      const f = $$(".find-bar-input")[1];
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(f, "pear");
      f.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 50));
      $$(".find-bar-text-btn")[1].click();
      return true;`);
    await waitUntil(() => mtime("Find.md") > t0);
    assert.equal(file("Find.md"), "pear pie and pear tart\n");
    await s.until(`return editor().textContent === "pear pie and pear tart";`, 3000);
  });
});
