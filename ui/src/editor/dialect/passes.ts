// The load pass (page text to editor text) and the save pass (editor text to
// page text).
//
// Pages keep images in the wiki as embeds ("![[_resources/a.png]]") and links
// to pages as wikilinks; the editor needs images with an address the web view
// can load, and keeps wikilinks read from a page as links with a "wikilink://"
// address. The load pass rewrites only outside code; the save pass undoes
// exactly what the load pass made. When an image's page reference cannot be
// rebuilt from the image alone (a standard image with a caption, an embed
// written with spaces or escapes), the reference rides along in the asset
// address's fragment, which the web view ignores when it loads the file.
// Character references are read and written by the dialect itself (entities.ts).

import { backslashesBefore, escapeChars, LINK_TEXT_ESCAPABLE, unescapeChars } from "./escapes";
import { mapOutsideCode } from "./codeSegments";

export type AssetUrlOf = (absolutePath: string) => string;

/** A URI component that also encodes parentheses, so it never ends a link's address early. */
function encodeComponent(s: string): string {
  return encodeURIComponent(s).replace(/\(/g, "%28").replace(/\)/g, "%29");
}


/** The framework's asset address of a file: scheme "asset", the path as one encoded component. */
export const defaultAssetUrl: AssetUrlOf = (path) => "asset://localhost/" + encodeComponent(path);

const IMAGE_EXTENSION = /\.(?:png|jpe?g|gif|bmp|svg|webp)$/i;
const REMOTE_SOURCE = /^(?:(?:https?|asset):\/\/|blob:|data:)/i;
const ASSET_URL = /^(?:asset:\/\/|https?:\/\/asset\.localhost\/)/i;
const SOURCE_FRAGMENT = "#fw-src=";
const EMBED_FRAGMENT = "#fw-embed=";

export function isResourcePath(path: string): boolean {
  return path.startsWith("_resources/") || path.startsWith("./_resources/");
}

export function parentFolder(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

export function isAssetUrl(url: string): boolean {
  return ASSET_URL.test(url);
}

export interface ImagePathCandidates {
  readonly root: string;
  readonly sibling: string;
}

export function resolveImagePath(relative: string, pageFolder: string, wikiFolder: string): ImagePathCandidates {
  const r = relative.replace(/^\.\//, "");
  const s = r.replace(/^_resources\//, "");
  return { root: wikiFolder + "/_resources/" + s, sibling: pageFolder + "/" + r };
}

function decodeComponent(s: string): string | null {
  try {
    return decodeURIComponent(s);
  } catch {
    return null;
  }
}

/** Trimmed, with the backslash dropped before any of _ * [ ] ( ) ~ > # + = | { } . ! - and the grave accent. */
function cleanImagePath(path: string): string {
  return path.trim().replace(/\\([_*[\]()~>#+=|{}.!`-])/g, "$1");
}

/**
 * An address the image form can hold: "(" and ")" would end it early ("image (1).png"),
 * whatever converter made it.
 */
function imageAddress(url: string): string {
  return url.replace(/\(/g, "%28").replace(/\)/g, "%29");
}

function locate(path: string, pageFolder: string, wikiFolder: string): string {
  if (isResourcePath(path) && wikiFolder !== "") return resolveImagePath(path, pageFolder, wikiFolder).root;
  if (path.startsWith("/")) return path;
  return pageFolder + "/" + path.replace(/^\.\//, "");
}

const IMAGES = /!\[\[([^\]\n]*\.(?:png|jpe?g|gif|bmp|svg|webp))\]\]|!\[([^\]\n]*)\]\(([^)\n]+)\)/gi;
// A wikilink starts at its own "[[": a "[" before it is text ("x [[[a]]").
const WIKILINKS = /\[\[([^[\]|\n]+)(?:\|([^\]\n]*))?\]\]/g;
const EMPTY_BOX = /^(\s*[-*+]\s)\[\](?=\s)/;

/** The character before `index` is a "!" that no backslash escapes. */
function afterBang(text: string, index: number): boolean {
  return index > 0 && text[index - 1] === "!" && backslashesBefore(text, index - 1) % 2 === 0;
}

export function toEditorMarkdown(
  text: string,
  pageFolder: string,
  wikiFolder = "",
  assetUrl: AssetUrlOf = defaultAssetUrl,
): string {
  const images = (piece: string) =>
    piece.replace(IMAGES, (m, embed: string | undefined, alt: string | undefined, source: string | undefined, at: number) => {
      if (backslashesBefore(piece, at) % 2 === 1) return m;
      if (embed !== undefined) {
        const path = cleanImagePath(embed);
        const url = imageAddress(assetUrl(locate(path, pageFolder, wikiFolder)));
        return "![" + path + "](" + url + (path === embed ? "" : EMBED_FRAGMENT + encodeComponent(embed)) + ")";
      }
      const path = cleanImagePath(source!);
      if (REMOTE_SOURCE.test(source!.trim()) || !IMAGE_EXTENSION.test(path)) return m;
      return "![" + alt + "](" + imageAddress(assetUrl(locate(path, pageFolder, wikiFolder))) + SOURCE_FRAGMENT + encodeComponent(source!) + ")";
    });
  const wikilinks = (piece: string) =>
    piece.replace(WIKILINKS, (m, target: string, alias: string | undefined, at: number) => {
      if (afterBang(piece, at) || backslashesBefore(piece, at) % 2 === 1) return m;
      const label = escapeChars(alias ?? target, LINK_TEXT_ESCAPABLE, "]");
      return "[" + label + "](wikilink://" + encodeComponent(target.trim()) + ")";
    });
  // Most pages hold no image, wikilink or empty box: read as they are, without a copy per line.
  if (!text.includes("![") && !text.includes("[[") && !text.includes("[]")) return text;
  return mapOutsideCode(text, (piece, lineStart) => {
    let out = images(piece);
    if (lineStart) out = out.replace(EMPTY_BOX, "$1[ ]");
    return wikilinks(out);
  });
}

const ASSET_IMAGES = /!\[([^\]\n]*)\]\(((?:asset:\/\/|https?:\/\/asset\.localhost\/)[^)\s]*)\)/gi;
// The link's text may hold escaped brackets; an unescaped "[" in front of it is text.
const WIKILINK_LINKS = /\[((?:\\.|[^\\[\]\n])*)\]\(wikilink:\/\/([^)\s]*)\)/g;

function fragmentValue(url: string, fragment: string): string | null {
  const i = url.indexOf(fragment);
  return i < 0 ? null : decodeComponent(url.slice(i + fragment.length));
}

/** Code is written as the user typed it: only the text outside code is turned back. */
export function fromEditorMarkdown(text: string): string {
  // Each block's text is passed on every save: one with no image and no wikilink is left whole.
  if (!text.includes("![") && !text.includes("](wikilink://")) return text;
  return mapOutsideCode(text, savePiece);
}

function savePiece(text: string): string {
  const images = text.replace(ASSET_IMAGES, (m, alt: string, url: string, at: number) => {
    if (backslashesBefore(text, at) % 2 === 1) return m;
    const source = fragmentValue(url, SOURCE_FRAGMENT);
    if (source !== null) return "![" + alt + "](" + source + ")";
    const embed = fragmentValue(url, EMBED_FRAGMENT);
    return "![[" + (embed ?? (alt === "" ? "image" : alt)) + "]]";
  });
  return images.replace(WIKILINK_LINKS, (m, label: string, encoded: string, at: number) => {
    if (afterBang(images, at) || backslashesBefore(images, at) % 2 === 1) return m;
    const target = decodeComponent(encoded);
    if (target === null || /[[\]|\n]/.test(target)) return m;
    const shown = unescapeChars(label, LINK_TEXT_ESCAPABLE, "]");
    if (shown === target || (shown !== "" && shown.trim() === target)) return "[[" + shown + "]]";
    return "[[" + target + "|" + shown + "]]";
  });
}
