import { beforeEach, describe, expect, test } from "vitest";
import { installBridge } from "../commands/testBridge";
import { applyConsolidation, backupLabel, planResourceMoves, previewConsolidation, resolveRef, scanResources } from "./resourceMoves";

const W = "/w";
let files: Record<string, string>;
let bridge: ReturnType<typeof installBridge>;

beforeEach(() => {
  files = {};
  bridge = installBridge({
    list_files_recursive: () => Object.keys(files),
    read_binary_base64: ({ path }) => btoa(files[path.slice(W.length + 1)]),
    read_page: ({ path }) => ({ path, content: files[path.slice(W.length + 1)] }),
    snapshot_paths: ({ label }) => `${W}/.ferrowood-backup/${label}`,
    ensure_dir: () => null,
    path_exists: ({ path }) => path.slice(W.length + 1) in files,
    move_file: ({ oldPath, newPath }) => {
      files[newPath.slice(W.length + 1)] = files[oldPath.slice(W.length + 1)];
      delete files[oldPath.slice(W.length + 1)];
      return null;
    },
    write_page: ({ path, content }) => {
      files[path.slice(W.length + 1)] = content;
      return null;
    },
  });
});

const plan = async () => planResourceMoves(await scanResources(W));

describe("planning", () => {
  test("two different a.png: the second gets a hash suffix; both pages are rewritten", async () => {
    files = {
      "A/_resources/a.png": "one",
      "B/_resources/a.png": "two",
      "A/p.md": "![](./_resources/a.png)",
      "B/q.md": "![[_resources/a.png]]",
    };
    const p = await plan();
    expect(p.fileMoves[0]).toEqual({ fromRel: "A/_resources/a.png", toRel: "_resources/a.png" });
    expect(p.fileMoves[1].toRel).toMatch(/^_resources\/a-[0-9a-f]{6}\.png$/);
    const second = p.fileMoves[1].toRel.slice("_resources/".length);
    expect(p.refRewrites).toEqual([
      { mdRelPath: "A/p.md", newContent: "![](_resources/a.png)" },
      { mdRelPath: "B/q.md", newContent: `![[_resources/${second}]]` },
    ]);
  });

  test("same name and content as a root file: not moved, references point to the root file", async () => {
    files = { "_resources/a.png": "same", "A/_resources/a.png": "same", "A/p.md": "![x](./_resources/a.png)" };
    const p = await plan();
    expect(p.fileMoves).toEqual([]);
    expect(p.refRewrites).toEqual([{ mdRelPath: "A/p.md", newContent: "![x](_resources/a.png)" }]);
  });

  test("two equal folder files: only the first moves; both references point to it", async () => {
    files = { "A/_resources/a.png": "s", "B/_resources/a.png": "s", "B/q.md": "![](../B/_resources/a.png)" };
    const p = await plan();
    expect(p.fileMoves).toEqual([{ fromRel: "A/_resources/a.png", toRel: "_resources/a.png" }]);
    expect(p.refRewrites[0].newContent).toBe("![](_resources/a.png)");
  });

  test("a name without extension gets the suffix at its end; root pages and hidden files stay", async () => {
    files = {
      "A/_resources/notes": "1",
      "B/_resources/notes": "2",
      "B/_resources/.hidden": "h",
      ".ferrowood-backup/x/A/_resources/a.png": "b",
      "root.md": "![](_resources/a.png)",
    };
    const p = await plan();
    expect(p.fileMoves.map((m) => m.toRel)).toEqual(["_resources/notes", expect.stringMatching(/^_resources\/notes-[0-9a-f]{6}$/)]);
    expect(p.refRewrites).toEqual([]);
  });

  test.each([
    ["./_resources/a.png", "A/B", "A/B/_resources/a.png"],
    ["../_resources/a.png", "A/B", "A/_resources/a.png"],
    ["_resources/a.png", "", "_resources/a.png"],
  ])("%s from %j resolves to %s", (ref, dir, want) => expect(resolveRef(ref, dir)).toBe(want));

  test("files differing only in invalid UTF-8 bytes are different contents", async () => {
    files = { "A/_resources/a.bin": "\xff\xfe", "B/_resources/a.bin": "\xfe\xff" };
    const p = await plan();
    expect(p.fileMoves).toHaveLength(2);
  });
});

describe("preview and apply", () => {
  test("preview counts references to missing attachments; apply backs up, moves and rewrites", async () => {
    files = { "A/_resources/a.png": "1", "A/p.md": "![](./_resources/a.png) ![](_resources/gone.png)" };
    const preview = await previewConsolidation(W);
    expect(preview).toMatchObject({ fileMoveCount: 1, refRewriteCount: 1, unmappedRefCount: 1 });
    expect(preview.sampleMoves).toEqual(["A/_resources/a.png → _resources/a.png"]);
    const result = await applyConsolidation(W);
    expect(result).toMatchObject({ moved: 1, rewritten: 1 });
    expect(bridge.named("snapshot_paths")[0].args.relPaths).toEqual(["A/_resources/a.png", "A/p.md"]);
    expect(files["_resources/a.png"]).toBe("1");
    expect(files["A/p.md"]).toBe("![](_resources/a.png) ![](_resources/gone.png)");
  });

  test("the backup label reads like a time with dashes", () => {
    expect(backupLabel(new Date(Date.UTC(2026, 0, 2, 8, 5, 9, 123)))).toBe("resources-2026-01-02T08-05-09-123Z");
  });
});
