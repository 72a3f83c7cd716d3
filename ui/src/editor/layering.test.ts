// Imports inside the editor point one way: model, then the page dialect and the
// edit operations (side by side), then state, then input, with the page
// mapping and the views beside input, and the component on top. Test helpers
// are imported by tests only.

import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const EDITOR = fileURLToPath(new URL(".", import.meta.url));

const MAY_IMPORT: Record<string, readonly string[]> = {
  model: ["model"],
  dialect: ["model", "dialect"],
  transform: ["model", "transform"],
  state: ["model", "state"],
  input: ["model", "dialect", "transform", "state", "input"],
  view: ["model", "dialect", "transform", "images", "view"],
  images: ["model", "dialect", "state", "images"],
  testing: ["model", "testing"],
  component: ["model", "dialect", "transform", "state", "input", "view", "images", "find", "component"],
  find: ["find"],
};

// Only the component and the find bar meet the rest of the interface: the
// shared stores, the command table, the bridge and the sync services.
const MAY_REACH_OUT: readonly string[] = ["component", "find", "images"];
const OUTSIDE = /^(?:\.\.\/)+(?:stores|commands|platform|sync)\//;

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : /\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

describe("editor layers", () => {
  it("import only from the layers below them", () => {
    const wrong: string[] = [];
    for (const file of files(EDITOR)) {
      const rel = relative(EDITOR, file).split(sep);
      if (rel.length < 2) continue;
      const layer = rel[0]!;
      const isTest = /\.test\.tsx?$/.test(file);
      for (const m of readFileSync(file, "utf8").matchAll(/from "(\.[^"]+)"/g)) {
        const target = relative(EDITOR, join(file, "..", m[1]!)).split(sep);
        const to = target[0]!;
        if (to === ".." && MAY_REACH_OUT.includes(layer) && OUTSIDE.test(relative(join(EDITOR, ...rel.slice(0, -1)), join(file, "..", m[1]!)).replace(/\\/g, "/"))) continue;
        if (to === "..") {
          wrong.push(`${rel.join("/")} reaches outside the editor: ${m[1]}`);
          continue;
        }
        const allowed = isTest ? [...(MAY_IMPORT[layer] ?? []), "testing", "dialect", "transform", "state", "input", "model"] : MAY_IMPORT[layer] ?? [];
        if (!allowed.includes(to)) wrong.push(`${rel.join("/")} imports ${to}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});
