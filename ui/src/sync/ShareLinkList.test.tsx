// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { ShareLink } from "./shareLinks";

const links: ShareLink[] = [];
vi.mock("./shareLinks", async (original) => ({
  ...(await original<typeof import("./shareLinks")>()),
  listShareLinks: vi.fn(async () => [...links]),
  revokeShareLink: vi.fn(async (id: string) => void links.splice(links.findIndex((l) => l.id === id), 1)),
}));
const { ShareLinkList } = await import("./ShareLinkList");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
beforeEach(async () => {
  links.length = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

const link = (i: number, over: Partial<ShareLink> = {}): ShareLink => ({
  id: `l${i}`,
  token: "t".repeat(48),
  rootDocId: `d${i}`,
  rootPath: `notes/p${i}.md`,
  includeChildren: true,
  allowCopy: false,
  createdAt: "2024-01-01T00:00:00Z",
  ...over,
});
const down = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
const titles = () => [...host.querySelectorAll(".sll-title")].map((e) => e.textContent);
const render = () => act(async () => root.render(<ShareLinkList refreshToken={0} />));

describe("the list of share links", () => {
  test("shows three of five until expanded, with their titles, dates and copy mark", async () => {
    links.push(
      link(1, { rootPath: "notes/section/index.md", expiresAt: "2024-03-08T10:00:00.000Z", allowCopy: true }),
      link(2, { rootPath: undefined }),
      link(3),
      link(4),
      link(5),
    );
    await render();
    expect(titles()).toEqual(["section", "(文档已删除)", "p3"]);
    expect(host.querySelector(".sll-sub")!.textContent).toBe("2024-03-08 到期 · 可复制");
    expect(host.querySelectorAll(".sll-sub")[1].textContent).toBe("永久");
    const toggle = host.querySelector(".sll-toggle")!;
    expect(toggle.textContent).toBe("展开全部 5 条");
    await down(toggle);
    expect(titles()).toHaveLength(5);
    expect(host.querySelector(".sll-toggle")!.textContent).toBe("收起");
  });

  test("revoking the only link leaves the empty text", async () => {
    links.push(link(1));
    await render();
    await down([...host.querySelectorAll("button")].find((b) => b.textContent === "撤销")!);
    expect(host.textContent).toContain("还没有创建过分享");
  });
});
