// A pasted or dropped image file becomes a file in the wiki's "_resources"
// folder and an image block after the caret's block. The picture shows at once
// from a temporary address; once the file is saved the block takes the saved
// file's address without a history entry of its own, so one undo removes it.

import { resolveImagePath } from "../dialect/passes";
import type { Block, EditorDoc, EditorSelection, ImageBlock } from "../model/types";
import { collapsedAt } from "../model/position";
import type { EditorAction } from "../state/reducer";

export const IMAGE_EXTENSIONS: readonly string[] = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"];

export interface ImageFileLike {
  readonly name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface InsertImageDeps {
  wikiDir(): string | null;
  pagePath(): string | null;
  current(): { doc: EditorDoc; selection: EditorSelection | null };
  dispatch(action: EditorAction): void;
  saveResource(wikiDir: string, pagePath: string, fileName: string, dataBase64: string): Promise<string>;
  syncUploadAsset(path: string): void;
  markCurrentError(flag: boolean): void;
  assetUrl(path: string): string;
  createObjectUrl(file: ImageFileLike): string;
  revokeObjectUrl(url: string): void;
  now?: () => Date;
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  const ext = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return ext === "" ? "bin" : ext;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "image-" and the local date and time, as in image-20250102-030405.png. */
export function imageFileName(date: Date, ext: string): string {
  const day = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
  const time = `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `image-${day}-${time}.${ext}`;
}

export function toBase64(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  let s = "";
  for (let i = 0; i < view.length; i += 0x8000) s += String.fromCharCode(...view.subarray(i, i + 0x8000));
  return btoa(s);
}

function mapImages(doc: EditorDoc, src: string, change: (b: ImageBlock) => Block | null): EditorDoc {
  const blocks: Block[] = [];
  for (const b of doc.blocks) {
    if (b.type === "image" && b.src === src) {
      const next = change(b);
      if (next) blocks.push(next);
    } else {
      blocks.push(b);
    }
  }
  return { blocks: blocks.length > 0 ? blocks : [{ type: "paragraph", children: [{ type: "text", text: "", marks: [] }] }] };
}

export function makeInsertImageFile(deps: InsertImageDeps): (file: ImageFileLike) => Promise<void> {
  return async (file) => {
    const wikiDir = deps.wikiDir();
    const pagePath = deps.pagePath();
    const ext = extensionOf(file.name);
    const start = deps.current();
    if (!wikiDir || !pagePath || !IMAGE_EXTENSIONS.includes(ext) || !start.selection) return;

    const name = imageFileName(deps.now?.() ?? new Date(), ext);
    const temp = deps.createObjectUrl(file);
    const at = start.selection.anchor.blockIndex + 1;
    const placeholder: ImageBlock = { type: "image", src: temp, alt: name };
    deps.dispatch({
      type: "UPDATE",
      doc: { blocks: [...start.doc.blocks.slice(0, at), placeholder, ...start.doc.blocks.slice(at)] },
      selection: collapsedAt(at, 0),
    });
    try {
      const data = toBase64(await file.arrayBuffer());
      const relative = await deps.saveResource(wikiDir, pagePath, name, data);
      const absolute = resolveImagePath(relative, "", wikiDir).root;
      deps.syncUploadAsset(absolute);
      const now = deps.current();
      const doc = mapImages(now.doc, temp, (b) => ({ ...b, src: deps.assetUrl(absolute), alt: relative }));
      deps.dispatch({ type: "UPDATE", doc, selection: now.selection, pushHistory: false });
    } catch (e) {
      const now = deps.current();
      deps.dispatch({ type: "UPDATE", doc: mapImages(now.doc, temp, () => null), selection: now.selection });
      deps.markCurrentError(true);
      console.error("Failed to upload image:", e);
    } finally {
      deps.revokeObjectUrl(temp);
    }
  };
}
