// The first sync of a real wiki against the stand-in backend, then syncs with nothing to do:
// wall time and requests made. Not a test; run by tests/cloud/bench/run-sync-bench.sh.
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import { reconcileAssets } from "../loginSync";
import { Installation, startStandin, tempRoot } from "./harness";

const wiki = process.argv[2];
if (!wiki) throw new Error("usage: sync-bench WIKI_FOLDER");

const root = tempRoot();
const cloud = await startStandin(root);
const requests = async () => (await cloud.control("stats")).requests as number;
const timing = { debounceMs: 200, retryDelaysMs: [1000, 2000, 4000, 10000, 30000], stepLimitMs: 20000 };

async function measure(label: string, work: () => Promise<void>) {
  const before = await requests();
  const t0 = performance.now();
  await work();
  const ms = performance.now() - t0;
  console.log(`${label.padEnd(44)} ${(ms / 1000).toFixed(2).padStart(8)} s ${String((await requests()) - before).padStart(7)} requests`);
}

try {
  // Pages inside hidden folders are the program's own copies and never sync.
  const countPages = (dir: string) => execFileSync("find", [dir, "-name", "*.md", "-not", "-path", "*/.*"]).toString().trim().split("\n").length;
  const pages = countPages(wiki);
  console.log(`wiki: ${wiki} (${pages} pages outside hidden folders)`);
  const a = new Installation(cloud, root, "a", timing, false);
  fs.cpSync(wiki, a.dir, { recursive: true });
  await a.open();
  await cloud.control("invites", { code: "bench" });
  await measure("sign-up and first sync (all pages pushed)", () => a.signUp("bench@ex.test", "bench"));
  await measure("first full sync after it (pulls its own rows)", async () => {
    await a.syncAll();
    await reconcileAssets(a.rt);
  });
  for (const n of [1, 2]) {
    await measure(`sync with no change (${n})`, async () => {
      await a.syncAll();
      await reconcileAssets(a.rt);
    });
  }
  const b = new Installation(cloud, root, "b", timing, false);
  await b.open();
  await measure("second device: sign-in, all pages pulled", () => b.signIn("bench@ex.test"));
  const pulled = countPages(b.dir);
  console.log(`second device has ${pulled} pages`);
  if (pulled !== pages) process.exitCode = 1;
} finally {
  await cloud.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
