// Prints the allocation of the workspace's steps (see allocation.tsx), bundled as the window's
// script is (production React). Usage: node bench/run-allocation.mjs WIKI_FOLDER [tabs|read-long|typing] [TOP]
// (the wiki of the figures is the bench kit's en-npm wiki; the folder is only read).
import * as esbuild from "esbuild";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
// Inside the package, so that the bundle finds jsdom where it is installed.
const out = join(here, "..", "node_modules", ".cache", "fw-allocation");
mkdirSync(out, { recursive: true });
try {
  await esbuild.build({
    entryPoints: [join(here, "allocation.tsx")],
    bundle: true,
    platform: "node",
    format: "esm",
    target: "es2022",
    outfile: join(out, "allocation.mjs"),
    loader: { ".css": "empty", ".png": "empty" },
    define: { "process.env.NODE_ENV": '"production"' },
    // jsdom reads its own files at run time: it is taken from node_modules, not bundled.
    external: ["jsdom"],
    banner: { js: `import { createRequire } from "node:module"; const require = createRequire(import.meta.url);` },
    logLevel: "warning",
  });
  execFileSync(process.execPath, [join(out, "allocation.mjs"), ...process.argv.slice(2)], { stdio: "inherit" });
} finally {
  rmSync(out, { recursive: true, force: true });
}
