// Prints the editor's figures on the real program (see run-editor-bench.sh).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { EditorSession, makeWiki, sleep } from "../editorKit.mjs";

const wiki = join(process.env.FW_E2E_TMP, "bench-wiki");
// Enough keys that the 99th percentile is a percentile: of 80 keys it would be the slowest one.
const KEYSTROKES = Number(process.env.FW_BENCH_KEYS ?? 400);
const para = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do *eiusmod* tempor incididunt ut labore, 中文段落 [[链接]].";

function lines(n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(i % 10 === 0 ? `### Heading ${i}` : `Line ${i}: ${para}`);
  return out.join("\n\n") + "\n";
}

function megabyte() {
  const out = [];
  for (let i = 0; out.join("\n").length < 1 << 20; i++) {
    out.push(`## Section ${i}`, "", para, "", `- item ${i} with \`code\``, `- another [link](https://example.com/${i})`, "");
  }
  out.push("END-OF-BIG-PAGE");
  return out.join("\n") + "\n";
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(2)} ms`;
// A figure the page did not record crosses WebDriver as null.
const whole = (x) => (typeof x === "number" ? x.toFixed(0) : "n/a");

// Keystroke to paint: from the key's keydown to the first frame after the editor redrew.
// Page script: times one key from its keydown at t0 to the first frame painted after it, and
// that frame from its start (the browser's style, layout and paint).
const TIME_TO_PAINT = `(t0) => requestAnimationFrame(() => {
  const frameAt = performance.now();
  setTimeout(() => {
    window.__paint.push(performance.now() - t0);
    window.__frame.push(performance.now() - frameAt);
  }, 0);
})`;

const PROBE = `
  window.__paint = [];
  window.__work = [];
  window.__renders = 0;
  const ed = editor();
  if (window.__probe) document.removeEventListener("keydown", window.__probe, true);
  window.__inEvent = [];
  window.__frame = [];
  if (window.__probeIn) {
    document.removeEventListener("beforeinput", window.__probeIn, true);
    window.removeEventListener("beforeinput", window.__probeOut);
  }
  let inputAt = 0;
  // The editor's part of the key: its input event, from the first listener to the last (the
  // editor's handling, the redraw and the caret written back all run inside it).
  window.__probeIn = () => (inputAt = performance.now());
  window.__probeOut = () => inputAt && window.__inEvent.push(performance.now() - inputAt);
  document.addEventListener("beforeinput", window.__probeIn, true);
  window.addEventListener("beforeinput", window.__probeOut);
  window.__probe = () => {
    const t0 = performance.now();
    // The key's own task (its events, the editor's handling and redraw) ends before this timer.
    setTimeout(() => window.__work.push(performance.now() - t0), 0);
    (${TIME_TO_PAINT})(t0);
  };
  document.addEventListener("keydown", window.__probe, true);
  new MutationObserver((records) => {
    const blocks = new Set();
    for (const r of records) {
      const el = (r.target.nodeType === 1 ? r.target : r.target.parentElement)?.closest("[data-block-index]");
      if (el) blocks.add(el);
    }
    window.__renders = Math.max(window.__renders, blocks.size);
  }).observe(ed, { subtree: true, childList: true, characterData: true, attributes: true });
  return true;`;

// The slowest keys of a run, each as "#key (space?): to paint = own task, input event, frame start to painted".
function slowest(r) {
  const order = r.paint.map((p, k) => [p, k]).sort((a, b) => b[0] - a[0]).slice(0, 4);
  return order
    .map(([p, k]) => `#${k}${k % 10 === 9 ? " (space)" : ""}: ${whole(p)} = task ${whole(r.work[k])}, input ${whole(r.inEvent[k])}, frame ${whole(r.frame[k])}`)
    .join("; ");
}

async function typing(s, name) {
  await s.openPage("/" + name);
  await s.clickEndOf(1);
  await s.page(PROBE);
  // Each writing of the page text (one entry, replaced each time): per key where the editor
  // writes it on each edit, at the save where it writes it only when the text is read.
  const serialize = [];
  let seen = null;
  const readSerialize = async () => {
    const m = await s.page(`const e = performance.getEntriesByName("fw-editor-serialize").pop(); return e ? [e.startTime, e.duration] : null;`);
    if (m !== null && m[0] !== seen) {
      seen = m[0];
      serialize.push(m[1]);
    }
  };
  await readSerialize();
  serialize.length = 0;
  for (let k = 0; k < KEYSTROKES; k++) {
    await s.keys(k % 10 === 9 ? " " : "x");
    await sleep(25);
    await readSerialize();
  }
  // Past the autosave's delay.
  await sleep(800);
  await readSerialize();
  const r = await s.page(`return { paint: window.__paint, work: window.__work, inEvent: window.__inEvent, frame: window.__frame,
    renders: window.__renders, elements: editor().getElementsByTagName("*").length };`);
  return { ...r, serialize };
}

// The platform's own floor: a bare editable page, none of the program's code or styles, typed
// into with the same keys and timed the same way, in the same web view.
async function floor(s, shown) {
  const figures = [];
  for (const [name, n, text] of shown) {
    await s.d.request("POST", `/session/${s.d.session}/url`, { url: "about:blank" });
    await s.page(`
      document.head.innerHTML = "<style>body { margin: 0; } #bare { max-width: 750px; margin: 0 auto; padding: 1rem 4rem; " +
        "height: 100vh; overflow-y: auto; box-sizing: border-box; outline: none; white-space: pre-wrap; font: 16px/1.55 sans-serif; } " +
        "#bare > div { margin: 0.35em 0; }</style>";
      const bare = document.createElement("div");
      bare.id = "bare";
      bare.contentEditable = "true";
      for (let i = 0; i < args[0]; i++) {
        const line = document.createElement("div");
        line.textContent = args[1].replace("#", String(i));
        bare.append(line);
      }
      document.body.replaceChildren(bare);
      bare.focus();
      const first = bare.children[1].firstChild;
      getSelection().collapse(first, first.data.length);
      window.__paint = [];
      window.__frame = [];
      document.addEventListener("keydown", () => (${TIME_TO_PAINT})(performance.now()), true);
      return true;`, n, text);
    for (let k = 0; k < KEYSTROKES; k++) {
      await s.keys(k % 10 === 9 ? " " : "x");
      await sleep(25);
    }
    const { paint, frame } = await s.page(`return { paint: window.__paint, frame: window.__frame };`);
    figures.push(
      `${name}: p50 ${ms(pct(paint, 50))}  p99 ${ms(pct(paint, 99))}  max ${ms(Math.max(...paint))} (${paint.length} keys; ` +
        `frame start to painted p50 ${ms(pct(frame, 50))} p99 ${ms(pct(frame, 99))})`,
    );
  }
  return figures;
}

async function main() {
  makeWiki(wiki, { "l100.md": lines(100), "l1000.md": lines(1000), "l5000.md": lines(5000), "mb.md": megabyte(), "start.md": "x\n" });
  const s = await EditorSession.open(wiki);
  try {
    console.log("editor benchmark (real program, WebKitGTK under Xvfb)");
    for (const n of [100, 1000, 5000]) {
      const r = await typing(s, `l${n}.md`);
      console.log(
        `keystroke to paint, ${n} lines: p50 ${ms(pct(r.paint, 50))}  p99 ${ms(pct(r.paint, 99))}  max ${ms(Math.max(...r.paint))}  (${r.paint.length} keys; ` +
          // The first key after opening apart: no writing of the whole page may fall on it.
          `first key ${ms(r.paint[0])}, p99 of the others ${ms(pct(r.paint.slice(1), 99))}; ${r.elements} elements in the editor; ` +
          `the key's own task p50 ${ms(pct(r.work, 50))} p99 ${ms(pct(r.work, 99))}, ` +
          `of which the editor's input event p50 ${ms(pct(r.inEvent, 50))} p99 ${ms(pct(r.inEvent, 99))}; ` +
          `frame start to painted p50 ${ms(pct(r.frame, 50))} p99 ${ms(pct(r.frame, 99))}; ` +
          `most blocks changed by one key: ${r.renders}); page text written ${r.serialize.length} times, p50 ${ms(pct(r.serialize, 50))} max ${ms(Math.max(...r.serialize))}`,
      );
      if (process.env.FW_BENCH_SLOWEST) console.log(`  slowest keys, ${n} lines: ${slowest(r)}`);
    }
    // Loading: from the press on the tree row to the page's first screen painted, and to the
    // whole page read into the editor (a long page shows its head first; only the runs of
    // blocks near the view are drawn, the rest stand in at their height).
    const loads = [];
    for (let k = 0; k < 3; k++) {
      await s.openPage("/start.md");
      const t = await s.page(`
        const paint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const loadedAt = () => performance.getEntriesByName("fw-editor-load").pop()?.startTime ?? -1;
        const t0 = performance.now();
        let first = 0;
        // Seen as soon as the page holds it (a timer could wait behind the reading of the rest),
        // timed at the frame that paints it.
        const shown = () => editor()?.firstElementChild?.textContent.includes("Section 0");
        const watch = new MutationObserver(() => {
          if (!shown()) return;
          watch.disconnect();
          requestAnimationFrame(() => (first = performance.now() - t0));
        });
        watch.observe(document.body, { subtree: true, childList: true, characterData: true });
        down(row("/mb.md"));
        while (!first || loadedAt() <= t0) await new Promise((r) => setTimeout(r, 5));
        await paint();
        const measure = (name) => performance.getEntriesByName(name).pop()?.duration ?? NaN;
        return { first, all: performance.now() - t0, read: measure("fw-read-page"), parse: measure("fw-editor-load"),
          elements: editor().getElementsByTagName("*").length };`);
      loads.push(t);
    }
    const firsts = loads.map((l) => l.first);
    const alls = loads.map((l) => l.all);
    console.log(
      `load of a 1 MB page into the editor: first screen median ${ms(pct(firsts, 50))} (${firsts.map((x) => x.toFixed(0)).join(", ")} ms); ` +
        `whole page read in median ${ms(pct(alls, 50))} (${alls.map((x) => x.toFixed(0)).join(", ")} ms), ${loads[0].elements} elements in the editor; ` +
        `of which "read_page" ${loads.map((l) => whole(l.read)).join(", ")} ms, reading into blocks ${loads.map((l) => whole(l.parse)).join(", ")} ms`,
    );
    // The save step: serialising the 5,000-line page for one keystroke, then "write_page".
    const text = readFileSync(join(wiki, "l5000.md"), "utf8");
    const writes = await s.page(`
      const out = [];
      for (let k = 0; k < 20; k++) {
        const t0 = performance.now();
        await fw.invoke("write_page", { path: args[0], content: args[1] + (k % 2 ? "" : " ") });
        out.push(performance.now() - t0);
      }
      return out;`, join(wiki, "copy-5000.md"), text);
    console.log(`write_page of the 5,000-line page (${(text.length / 1024).toFixed(0)} KiB): p50 ${ms(pct(writes, 50))} p99 ${ms(pct(writes, 99))}`);
    const bare = await floor(s, [
      ["100 short lines", 100, "Line #: a short line"],
      ["5,000 short lines", 5000, "Line #: a short line"],
      ["5,000 lines of the text above", 5000, `Line #: ${para.replace(/\*|\[|\]/g, "")}`],
    ]);
    console.log(`floor, keystroke to paint on a bare editable page in the same web view: ${bare.join("; ")}`);
  } finally {
    await s.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
