// Prints the workspace's figures on the real program (see run-bench.sh).
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { H as kitH } from "../editorKit.mjs";
import { Driver } from "../webdriver.mjs";
import { benchPages } from "./benchPages.mjs";

const wiki = process.env.FW_BENCH_WIKI;
const program = process.env.FW_BENCH_PROGRAM;

function writeBenchPages() {
  for (const [name, text] of Object.entries(benchPages)) writeFileSync(join(wiki, name), text());
}

function writeSettings() {
  const dir = join(process.env.XDG_CONFIG_HOME, "quillstone");
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, "settings.json"),
    JSON.stringify({ active_provider: "openai", wiki_dir: wiki, theme: "dark", panel_width: 240, providers: {}, onboarded: true }),
  );
}

const H = `${kitH}
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  // The tree draws the rows in view only: scroll it until the row shows.
  const rowInTree = async (suffix) => {
    const panel = $(".tree-panel");
    for (let top = 0; top <= panel.scrollHeight; top += panel.clientHeight / 2) {
      panel.scrollTop = top;
      await frame();
      await frame();
      const r = row(suffix);
      if (r) return r;
    }
    throw new Error("no row " + suffix);
  };
`;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

// KiB of one line of a process's memory summary.
function rollupOf(pid, key) {
  try {
    const m = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
const pssOf = (pid) => rollupOf(pid, "Pss");
// PSS splits the libraries' pages among every process that maps them, other programs' too: the
// memory the processes alone hold is steadier to compare between runs.
const privateOf = (pid) => rollupOf(pid, "Private_Clean") + rollupOf(pid, "Private_Dirty");

// The program and every process below it (WebKit's web and network processes).
function processTree(root) {
  const children = new Map();
  for (const p of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch {}
  }
  const out = [];
  const walk = (pid) => {
    out.push(pid);
    for (const c of children.get(pid) ?? []) walk(c);
  };
  walk(root);
  return out;
}

async function main() {
  writeBenchPages();
  writeSettings();
  const d = await Driver.start(process.env.FW_BENCH_DRIVER);
  const page = (body) => d.run(H + body).then((r) => (r.thrown ? Promise.reject(new Error(r.thrown)) : r.value));
  const t0 = Date.now();
  await d.open(program);
  // Seen in the page as the document changes: the rail's wiki button pressed once it shows, the
  // end at the first row of the tree.
  await d.waitInPage(H + `const b = $(".rail-button[data-view=wiki]"); if (b && !b.classList.contains("active")) down(b); return !!$(".tree-row");`, 30000);
  const treeMs = Date.now() - t0;
  const inPage = await page(`return {
    now: performance.now(),
    dcl: performance.getEntriesByType("navigation")[0]?.domContentLoadedEventEnd,
    marks: performance.getEntriesByType("mark").filter((m) => m.name.startsWith("fw-")).map((m) => m.name + " " + m.startTime.toFixed(0)).join(", "),
  };`);

  // The first screen of the page painted, then the whole page read into the editor (a long
  // page shows its head first, and only the runs of blocks near the view are drawn).
  const loadedAfter = `const loadedAt = () => performance.getEntriesByName("fw-editor-load").pop()?.startTime ?? -1;`;
  const open = await page(`
    await new Promise((r) => setTimeout(r, 500));
    ${loadedAfter}
    const big = await rowInTree("/bench-1mb.md");
    const start = performance.now();
    let first = 0;
    const shown = () => $(".md-editor")?.firstElementChild?.textContent.includes("Section 0");
    const watch = new MutationObserver(() => {
      if (!shown()) return;
      watch.disconnect();
      requestAnimationFrame(() => (first = performance.now() - start));
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    down(big);
    while (!first || loadedAt() <= start) {
      await frame();
      if (performance.now() - start > 30000) throw new Error("1 MB page did not show");
    }
    return { first, all: performance.now() - start };`);

  await page(`${loadedAfter} const start = performance.now(); down(await rowInTree("/bench-5000.md"));
    while (loadedAt() <= start || !$(".md-editor")?.textContent.includes("Line 0")) await frame();
    return true;`);
  await page(`
    window.__keyLatency = [];
    document.addEventListener("keydown", () => {
      const t = performance.now();
      requestAnimationFrame(() => window.__keyLatency.push(performance.now() - t));
    }, true);
    return true;`);
  const el = await d.request("POST", `/session/${d.session}/element`, {
    using: "css selector",
    value: ".md-editor-container [contenteditable=true], .md-editor-container[contenteditable=true]",
  });
  const id = Object.values(el)[0];
  for (let i = 0; i < 10; i++) {
    await d.request("POST", `/session/${d.session}/element/${id}/value`, { text: "abcdefghijklmnopqrst" });
  }
  await new Promise((r) => setTimeout(r, 300));
  const keys = await page(`return window.__keyLatency;`);

  // Twenty more pages, each in a new tab, from the rows of the open tree.
  for (let i = 0; i < 20; i++) {
    await page(`$(".tree-panel").scrollTop = 0; await frame(); await frame(); const r = $$(".tree-row:not(.folder)").filter((e) => !e.dataset.path.includes("bench-"))[${i}];
      if (r) down(r, { ctrlKey: true }); await new Promise((r) => setTimeout(r, 150)); return true;`);
  }
  await new Promise((r) => setTimeout(r, 2000));
  const tabCount = await page(`return $$(".tab").length;`);
  const pid = Number(execFileSync("pgrep", ["-n", "-f", program]).toString().trim());
  const pids = processTree(pid);
  const name = (p) => { try { return readFileSync(`/proc/${p}/comm`, "utf8").trim(); } catch { return "?"; } };
  const memory = () => ({
    total: pids.reduce((a, p) => a + pssOf(p), 0),
    own: pids.reduce((a, p) => a + privateOf(p), 0),
    each: pids.map((p) => `${name(p)} ${(pssOf(p) / 1024).toFixed(0)}`).join(", "),
  });
  const settled = memory();
  await new Promise((r) => setTimeout(r, 12000));
  const later = memory();
  await d.close();

  console.log(`workspace bench: wiki ${readdirSync(wiki).length} top-level entries`);
  console.log(`start to tree shown: ${treeMs} ms (goal < 1000); in the page: ${inPage.now.toFixed(0)} ms after navigation, script ready at ${inPage.dcl?.toFixed(0)} ms; ${inPage.marks}`);
  console.log(`open a 1 MB page: first screen ${open.first.toFixed(0)} ms (goal < 300), whole page in the editor ${open.all.toFixed(0)} ms`);
  console.log(`keystroke to paint on 5,000 lines (${keys.length} keys): p50 ${pct(keys, 50).toFixed(1)} ms, p99 ${pct(keys, 99).toFixed(1)} ms (goal p99 < 16)`);
  console.log(`memory with ${tabCount} tabs: ${(settled.total / 1024).toFixed(0)} MiB PSS over ${pids.length} processes (goal < 350): ${settled.each} MiB; ${(settled.own / 1024).toFixed(0)} MiB private`);
  console.log(`memory 12 s later: ${(later.total / 1024).toFixed(0)} MiB PSS: ${later.each} MiB; ${(later.own / 1024).toFixed(0)} MiB private`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
