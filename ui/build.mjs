// Bundles the web interface into a folder of content-hashed files and writes the
// page shell that names them. Usage: node build.mjs [--outdir DIR]
import * as esbuild from "esbuild";
import { compile as compileTailwind } from "tailwindcss";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync, copyFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const argOut = process.argv.indexOf("--outdir");
const outdir = resolve(argOut > 0 ? process.argv[argOut + 1] : join(here, "dist"));
const assetsDir = join(outdir, "assets");

rmSync(outdir, { recursive: true, force: true });
mkdirSync(assetsDir, { recursive: true });

// The stylesheet starts with the utility framework's reset layer, compiled here and
// handed to the bundler as the module "tailwind-preflight".
async function preflightCss() {
  const twDir = dirname(fileURLToPath(import.meta.resolve("tailwindcss/package.json")));
  const compiler = await compileTailwind('@layer base;\n@import "tailwindcss/preflight.css" layer(base);', {
    base: twDir,
    loadStylesheet: async (id) => {
      const file = join(twDir, id.replace(/^tailwindcss\//, ""));
      return { path: file, base: dirname(file), content: readFileSync(file, "utf8") };
    },
  });
  return compiler.build([]);
}

const preflight = {
  name: "tailwind-preflight",
  setup(build) {
    build.onResolve({ filter: /^tailwind-preflight$/ }, () => ({ path: "preflight.css", namespace: "tailwind" }));
    build.onLoad({ filter: /.*/, namespace: "tailwind" }, async () => ({ contents: await preflightCss(), loader: "css" }));
  },
};

const result = await esbuild.build({
  plugins: [preflight],
  entryPoints: { index: join(here, "src/main.tsx") },
  bundle: true,
  format: "esm",
  splitting: true,
  minify: true,
  target: "es2022",
  outdir: assetsDir,
  entryNames: "[name]-[hash]",
  chunkNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  loader: { ".png": "file" },
  // Absolute, so that chunks imported from a script inside assets/ resolve too.
  publicPath: "/assets",
  metafile: true,
  logLevel: "warning",
  define: { "process.env.NODE_ENV": '"production"' },
});

// The first script runs before the main one is parsed (see src/boot.ts): a classic script,
// which the page runs as soon as it has it, on its own.
const boot = await esbuild.build({
  entryPoints: { boot: join(here, "src/boot.ts") },
  bundle: true,
  format: "iife",
  minify: true,
  target: "es2022",
  outdir: assetsDir,
  entryNames: "[name]-[hash]",
  metafile: true,
  logLevel: "warning",
});
const bootScript = basename(Object.keys(boot.metafile.outputs).find((o) => o.endsWith(".js")));

const outputs = Object.entries(result.metafile.outputs);
const entry = outputs.find(([, o]) => o.entryPoint);
if (!entry) throw new Error("no entry output");
const script = basename(entry[0]);
const style = entry[1].cssBundle ? basename(entry[1].cssBundle) : null;

// The app icon is also shown outside the script (about section, home view), so it is
// always part of the bundle, hashed like the rest.
const icon = readFileSync(join(here, "src/assets/app-icon.png"));
const iconName = `app-icon-${createHash("sha256").update(icon).digest("hex").slice(0, 8)}.png`;
copyFileSync(join(here, "src/assets/app-icon.png"), join(assetsDir, iconName));

const html = [
  "<!doctype html>",
  '<html lang="en">',
  "  <head>",
  '    <meta charset="UTF-8" />',
  '    <link rel="icon" href="data:," />',
  '    <meta name="viewport" content="width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, interactive-widget=resizes-content" />',
  "    <title>Ferrowood</title>",
  `    <script type="module" crossorigin src="./assets/${script}"></script>`,
  // After the main script's tag, so that its fetch has begun when this one holds the parser.
  `    <script src="./assets/${bootScript}"></script>`,
  ...(style ? [`    <link rel="stylesheet" crossorigin href="./assets/${style}">`] : []),
  "  </head>",
  "  <body>",
  '    <div id="root"></div>',
  "  </body>",
  "</html>",
  "",
].join("\n");
writeFileSync(join(outdir, "index.html"), html);
