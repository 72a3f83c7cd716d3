import { commandApi } from "../commands/commandApi";
import { sha256HexBytes } from "../sync/contentHash";
import { base64ToBytes } from "../sync/loginSync";
import { notifyPageChanged } from "../sync/services";
import { lastPart, parentOf } from "../workspace/paths";

// Moves the attachments kept in "_resources" folders below page folders into the wiki's
// root "_resources" folder and rewrites the pages' references to them.

export interface Resource {
  relPath: string;
  hash: string;
}
export interface RootResource {
  name: string;
  hash: string;
}
export interface Doc {
  relPath: string;
  content: string;
}
export interface Scan {
  folderResources: Resource[];
  rootResources: RootResource[];
  docs: Doc[];
}
export interface Plan {
  fileMoves: { fromRel: string; toRel: string }[];
  refRewrites: { mdRelPath: string; newContent: string }[];
  nameRemap: { fromRel: string; toName: string }[];
}
export interface Preview {
  fileMoveCount: number;
  refRewriteCount: number;
  sampleMoves: string[];
  sampleRewrites: string[];
  unmappedRefCount: number;
}
export interface ApplyResult {
  moved: number;
  rewritten: number;
  backupDir: string;
}


function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot) : "";
}

export function normalizePath(p: string): string {
  const out: string[] = [];
  for (const part of p.split("/")) {
    if (!part || part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  return out.join("/");
}

export function resolveRef(ref: string, dir: string): string {
  const r = ref.startsWith("./") ? ref.slice(2) : ref;
  return normalizePath(dir ? `${dir}/${r}` : r);
}

const EMBED = /!\[\[([^\]]*_resources\/[^\]]+)\]\]/g;
const IMAGE = /!\[([^\]]*)\]\(([^)]*_resources\/[^)]+)\)/g;

// Over the file's own bytes: two different binary files never count as one content.
async function hashFile(path: string): Promise<string> {
  return sha256HexBytes(base64ToBytes(await commandApi.readBinaryBase64(path)));
}

export async function scanResources(wikiDir: string): Promise<Scan> {
  const files = (await commandApi.listFilesRecursive(wikiDir)).filter(
    (p) => !p.split("/").some((part) => part.startsWith(".")),
  );
  const abs = (rel: string) => `${wikiDir}/${rel}`;
  const folderResources = await Promise.all(
    files.filter((p) => p.includes("/_resources/")).map(async (relPath) => ({ relPath, hash: await hashFile(abs(relPath)) })),
  );
  const rootResources = await Promise.all(
    files
      .filter((p) => p.startsWith("_resources/") && p.split("/").length === 2)
      .map(async (p) => ({ name: p.slice("_resources/".length), hash: await hashFile(abs(p)) })),
  );
  const docs = await Promise.all(
    files.filter((p) => p.endsWith(".md")).map(async (relPath) => ({ relPath, content: (await commandApi.readPage(abs(relPath))).content })),
  );
  return { folderResources, rootResources, docs };
}

function chooseNames(scan: Scan): Map<string, Map<string, string>> {
  const table = new Map<string, Map<string, string>>();
  const byName = (name: string) => table.get(name) ?? table.set(name, new Map()).get(name)!;
  for (const r of scan.rootResources) {
    const m = byName(r.name);
    if (!m.has(r.hash)) m.set(r.hash, r.name);
  }
  for (const r of scan.folderResources) {
    const name = lastPart(r.relPath);
    const m = byName(name);
    if (m.has(r.hash)) continue;
    const ext = extension(name);
    const stem = ext ? name.slice(0, -ext.length) : name;
    m.set(r.hash, m.size === 0 ? name : `${stem}-${r.hash.slice(0, 6)}${ext}`);
  }
  return table;
}

export function planResourceMoves(scan: Scan): Plan {
  const table = chooseNames(scan);
  const rootNames = new Set(scan.rootResources.map((r) => r.name));
  const claimed = new Set<string>();
  const fileMoves: Plan["fileMoves"] = [];
  const nameRemap: Plan["nameRemap"] = [];
  for (const r of scan.folderResources) {
    const toName = table.get(lastPart(r.relPath))!.get(r.hash)!;
    nameRemap.push({ fromRel: r.relPath, toName });
    const toRel = `_resources/${toName}`;
    if (rootNames.has(toName) || claimed.has(toRel)) continue;
    claimed.add(toRel);
    fileMoves.push({ fromRel: r.relPath, toRel });
  }
  const remap = new Map(nameRemap.map((n) => [n.fromRel, n.toName]));
  const refRewrites: Plan["refRewrites"] = [];
  for (const doc of scan.docs) {
    const dir = parentOf(doc.relPath);
    const target = (p: string) => remap.get(resolveRef(p, dir));
    const newContent = doc.content
      .replace(EMBED, (all, p: string) => {
        const t = target(p);
        return t ? `![[_resources/${t}]]` : all;
      })
      .replace(IMAGE, (all, alt: string, p: string) => {
        const t = target(p);
        return t ? `![${alt}](_resources/${t})` : all;
      });
    if (newContent !== doc.content) refRewrites.push({ mdRelPath: doc.relPath, newContent });
  }
  return { fileMoves, refRewrites, nameRemap };
}

export function countUnmappedRefs(scan: Scan): number {
  const known = new Set(scan.folderResources.map((r) => r.relPath));
  let count = 0;
  for (const doc of scan.docs) {
    const dir = parentOf(doc.relPath);
    const refs = [...doc.content.matchAll(EMBED)].map((m) => m[1]).concat([...doc.content.matchAll(IMAGE)].map((m) => m[2]));
    for (const ref of refs) {
      const p = resolveRef(ref, dir);
      if (p.includes("/_resources/") && !known.has(p)) count++;
    }
  }
  return count;
}

export async function previewConsolidation(wikiDir: string): Promise<Preview> {
  const scan = await scanResources(wikiDir);
  const plan = planResourceMoves(scan);
  return {
    fileMoveCount: plan.fileMoves.length,
    refRewriteCount: plan.refRewrites.length,
    sampleMoves: plan.fileMoves.slice(0, 3).map((m) => `${m.fromRel} → ${m.toRel}`),
    sampleRewrites: plan.refRewrites.slice(0, 3).map((r) => r.mdRelPath),
    unmappedRefCount: countUnmappedRefs(scan),
  };
}

export function backupLabel(now = new Date()): string {
  return "resources-" + now.toISOString().replace(/[:.]/g, "-");
}

export async function applyConsolidation(wikiDir: string): Promise<ApplyResult> {
  const plan = planResourceMoves(await scanResources(wikiDir));
  const paths = [...plan.fileMoves.map((m) => m.fromRel), ...plan.refRewrites.map((r) => r.mdRelPath)];
  const backupDir = await commandApi.snapshotPaths(wikiDir, paths, backupLabel());
  let moved = 0;
  if (plan.fileMoves.length) await commandApi.ensureDir(`${wikiDir}/_resources`);
  for (const m of plan.fileMoves) {
    if (await commandApi.pathExists(`${wikiDir}/${m.toRel}`)) continue;
    await commandApi.moveFile(`${wikiDir}/${m.fromRel}`, `${wikiDir}/${m.toRel}`);
    moved++;
  }
  let rewritten = 0;
  for (const r of plan.refRewrites) {
    const path = `${wikiDir}/${r.mdRelPath}`;
    await commandApi.writePage(path, r.newContent);
    notifyPageChanged(path);
    rewritten++;
  }
  return { moved, rewritten, backupDir };
}
