import { describe, expect, it, vi } from "vitest";
import { doc, p, image } from "../testing/builders";
import { collapsedAt } from "../model/position";
import { editorReducer, initialEditorState, type EditorAction, type EditorState } from "../state/reducer";
import { imageFileName, makeInsertImageFile, extensionOf } from "./insertImageFile";
import { imageSources, resizedWidth } from "./ImageBlock";
import { wheelScale } from "./ImageLightbox";

const asset = (path: string) => "asset://localhost/" + encodeURIComponent(path);

function editor(start = doc(p("a"), p("b"))) {
  let state: EditorState = editorReducer(initialEditorState, { type: "SET_DOC", doc: start, selection: collapsedAt(0, 1) });
  const dispatch = (a: EditorAction) => {
    state = editorReducer(state, a);
  };
  return { get state() { return state; }, dispatch };
}

function deps(e: ReturnType<typeof editor>, over: Partial<Parameters<typeof makeInsertImageFile>[0]> = {}) {
  return {
    wikiDir: () => "/w",
    pagePath: () => "/w/sub/page.md",
    current: () => e.state,
    dispatch: e.dispatch,
    saveResource: vi.fn(async () => "_resources/image-20250102-030405-1.png"),
    syncUploadAsset: vi.fn(),
    markCurrentError: vi.fn(),
    assetUrl: asset,
    createObjectUrl: () => "blob:temp",
    revokeObjectUrl: vi.fn(),
    now: () => new Date(2025, 0, 2, 3, 4, 5),
    ...over,
  };
}

const png = { name: "Shot.PNG", arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer };

describe("inserting an image file", () => {
  it("names the file after the local time and lower-cases its extension", () => {
    expect(imageFileName(new Date(2025, 0, 2, 3, 4, 5), "png")).toBe("image-20250102-030405.png");
    expect(extensionOf("a.tar.GZ")).toBe("gz");
    expect(extensionOf("noext")).toBe("noext");
  });

  it("saves the file and shows it from the saved path after the caret's block; one undo removes it", async () => {
    const e = editor();
    const d = deps(e);
    await makeInsertImageFile(d)(png);
    expect(d.saveResource).toHaveBeenCalledWith("/w", "/w/sub/page.md", "image-20250102-030405.png", "AQID");
    expect(d.syncUploadAsset).toHaveBeenCalledWith("/w/_resources/image-20250102-030405-1.png");
    expect(e.state.doc).toEqual(doc(p("a"), image(asset("/w/_resources/image-20250102-030405-1.png"), "_resources/image-20250102-030405-1.png"), p("b")));
    expect(d.revokeObjectUrl).toHaveBeenCalledWith("blob:temp");
    e.dispatch({ type: "UNDO" });
    expect(e.state.doc).toEqual(doc(p("a"), p("b")));
  });

  it("removes the picture and marks the tab when saving fails", async () => {
    const e = editor();
    const d = deps(e, { saveResource: vi.fn(async () => Promise.reject(new Error("disk full"))) });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await makeInsertImageFile(d)(png);
    expect(e.state.doc).toEqual(doc(p("a"), p("b")));
    expect(d.markCurrentError).toHaveBeenCalledWith(true);
  });

  it.each([
    ["a PDF", { name: "a.pdf" }, {}],
    ["an image in an unsaved draft", {}, { pagePath: () => null }],
    ["an image without a wiki", {}, { wikiDir: () => null }],
  ])("ignores %s", async (_, file, over) => {
    const e = editor();
    const d = deps(e, over);
    await makeInsertImageFile(d)({ ...png, ...file });
    expect(e.state.doc).toEqual(doc(p("a"), p("b")));
    expect(d.saveResource).not.toHaveBeenCalled();
  });
});

describe("image blocks", () => {
  it("looks for a resource in the wiki's root folder first and beside the page second", () => {
    const block = { type: "image" as const, src: "x", alt: "_resources/a.png" };
    expect(imageSources(block, "/w/sub/p.md", "/w", asset)).toEqual({ src: asset("/w/_resources/a.png"), fallback: asset("/w/sub/_resources/a.png") });
    expect(imageSources(block, null, "/w", asset)).toEqual({ src: "x", fallback: null });
    expect(imageSources({ ...block, alt: "pic" }, "/w/p.md", "/w", asset)).toEqual({ src: "x", fallback: null });
  });

  it.each([
    ["bl", 300, 100, 150, 250],
    ["br", 300, 100, 150, 350],
    ["tl", 300, 100, 1000, 80],
    ["tr", 300, 100, -1000, 80],
  ] as const)("resizes by the %s handle", (corner, start, x0, x, width) => {
    expect(resizedWidth(corner, start, x0, x)).toBe(width);
  });

  it("zooms the lightbox in steps of 0.1 between 0.25 and 10", () => {
    let s = 1;
    for (let k = 0; k < 10; k++) s = wheelScale(s, -1);
    expect(s).toBe(2);
    expect(wheelScale(0.3, 1)).toBe(0.25);
    expect(wheelScale(10, -1)).toBe(10);
  });
});
