// The backend calls whose answers the sync relies on, against the stand-in: share links and
// the attachment store's keys.
import * as fs from "node:fs";
import { describe, expect, test } from "vitest";
import { createShareLink, listShareLinks, revokeShareLink } from "../shareLinks";
import { Installation } from "./harness";
import { standinSuite } from "./standinSuite";

const suite = standinSuite();
async function signedUp(pages: Record<string, string>) {
  const n = ++suite.next;
  const a = new Installation(suite.cloud, suite.root, `c${n}`);
  for (const [p, t] of Object.entries(pages)) a.write(p, t);
  await a.open();
  await a.signUp(`calls${n}@ex.test`, `calls-${n}`);
  return a;
}

describe("share links", () => {
  test("made for a synced page, listed newest first with the page's path, revoked out of the list", async () => {
    const a = await signedUp({ "notes/section/index.md": "s\n", "notes/a.md": "a\n" });
    const client = await a.rt.backend.client();
    const first = await createShareLink("notes/section/index.md", { includeChildren: true, allowCopy: false, expiry: "7d" }, client, new Date("2024-03-01T10:00:00.000Z"));
    expect(first).toMatchObject({ rootPath: "notes/section/index.md", includeChildren: true, allowCopy: false });
    expect(Date.parse(first.expiresAt!)).toBe(Date.parse("2024-03-08T10:00:00.000Z"));
    const second = await createShareLink("notes/a.md", { includeChildren: false, allowCopy: true, expiry: "forever" }, client);
    expect(second.expiresAt).toBeUndefined();
    expect((await listShareLinks(client)).map((l) => l.id)).toEqual([second.id, first.id]);
    await revokeShareLink(first.id, client);
    expect((await listShareLinks(client)).map((l) => l.id)).toEqual([second.id]);
  });

  test("a page never pushed or deleted in the cloud cannot be shared; a link to a deleted page lists without a path", async () => {
    const a = await signedUp({ "p.md": "p\n" });
    const client = await a.rt.backend.client();
    const opts = { includeChildren: true, allowCopy: false, expiry: "forever" as const };
    await expect(createShareLink("never.md", opts, client)).rejects.toThrow("该文档尚未同步到云端,请先完成同步后再分享");
    await createShareLink("p.md", opts, client);
    fs.unlinkSync(a.abs("p.md"));
    await a.rt.syncDeletePage(a.abs("p.md"));
    await expect(createShareLink("p.md", opts, client)).rejects.toThrow("该文档尚未同步到云端");
    expect((await listShareLinks(client))[0].rootPath).toBeUndefined();
  });
});

describe("the attachment store", () => {
  test("objects are keyed by user, asset id and extension; a live row of the same path keeps its id", async () => {
    const a = await signedUp({});
    const backend = a.rt.backend;
    const userId = await backend.currentUserId();
    const png = await backend.uploadAsset({ id: "11111111-1111-1111-1111-111111111111", path: "_resources/a.png", bytes: new Uint8Array([1]), contentHash: "h1" });
    expect(png.storageKey).toBe(`${userId}/11111111-1111-1111-1111-111111111111.png`);
    const readme = await backend.uploadAsset({ id: "22222222-2222-2222-2222-222222222222", path: "_resources/README", bytes: new Uint8Array([2]), contentHash: "h2" });
    expect(readme.storageKey).toBe(`${userId}/22222222-2222-2222-2222-222222222222.bin`);
    const again = await backend.uploadAsset({ id: "33333333-3333-3333-3333-333333333333", path: "_resources/a.png", bytes: new Uint8Array([3, 4]), contentHash: "h3" });
    expect(again).toMatchObject({ id: png.id, storageKey: png.storageKey, contentHash: "h3", size: 2 });
    expect(await backend.downloadAsset(png.storageKey)).toEqual(new Uint8Array([3, 4]));
    expect((await backend.listCloudAssets()).map((r) => r.path)).toEqual(["_resources/README", "_resources/a.png"]);
  });

  test("a failed row write removes the object just uploaded", async () => {
    const a = await signedUp({});
    const backend = a.rt.backend;
    // The lookup of a row for the path and the upload go through; the row upsert fails.
    await suite.cloud.control("faults", { fail_nth: 3, fail_message: "row refused (injected)" });
    const attempt = backend.uploadAsset({ id: "44444444-4444-4444-4444-444444444444", path: "_resources/x.png", bytes: new Uint8Array([9]), contentHash: "h" });
    await expect(attempt).rejects.toThrow(/^assets row: /);
    await suite.cloud.control("faults", {});
    const userId = await backend.currentUserId();
    await expect(backend.downloadAsset(`${userId}/44444444-4444-4444-4444-444444444444.png`)).rejects.toThrow(/^download: /);
  });
});
