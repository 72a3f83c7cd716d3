// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AccountPanel } from "./AccountPanel";
import { authSession } from "./authSession";
import { cloudBackend } from "./cloudBackend";
import { syncStatusStore } from "./syncStatusStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

async function render(node: React.ReactNode) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(node));
}

beforeEach(() => {
  syncStatusStore.setState({ userEmail: null, engineState: "unconfigured" });
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

const down = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
const input = (label: string) =>
  [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input") as HTMLInputElement;
function type(el: HTMLInputElement, v: string) {
  return act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const error = () => document.querySelector(".sp-auth-error")?.textContent;

describe("the sign-in form", () => {
  test("an empty e-mail and a five-character password are refused before anything is sent", async () => {
    const signIn = vi.spyOn(authSession, "signIn");
    await render(<AccountPanel />);
    await down(button("登录"));
    expect(error()).toBe("请输入邮箱");
    await type(input("邮箱"), "a@x.test");
    await type(input("密码"), "12345");
    await down(button("登录"));
    expect(error()).toBe("密码至少 6 位");
    expect(signIn).not.toHaveBeenCalled();
  });

  test("spaces around the e-mail are dropped; a backend failure shows its message", async () => {
    const signIn = vi.spyOn(authSession, "signIn").mockRejectedValue(new Error("Invalid login credentials"));
    await render(<AccountPanel />);
    await type(input("邮箱"), "  a@x.test ");
    await type(input("密码"), "secret1");
    await down(button("登录"));
    expect(signIn).toHaveBeenCalledWith("a@x.test", "secret1");
    expect(error()).toBe("Invalid login credentials");
  });

  test("sign-up needs an invitation code and sends nothing when the backend rejects it", async () => {
    const check = vi.spyOn(cloudBackend, "checkInviteCode").mockResolvedValue(false);
    const signUp = vi.spyOn(authSession, "signUp");
    await render(<AccountPanel />);
    await down(button("有邀请码？注册"));
    await type(input("邮箱"), "a@x.test");
    await type(input("密码"), "secret1");
    await down(button("注册"));
    expect(error()).toBe("注册需要邀请码");
    expect(check).not.toHaveBeenCalled();
    await type(input("邀请码"), " CODE ");
    await down(button("注册"));
    expect(check).toHaveBeenCalledWith("CODE");
    expect(error()).toBe("邀请码无效或已被使用");
    expect(signUp).not.toHaveBeenCalled();
  });
});

describe("the signed-in block", () => {
  test("account deletion is confirmed by the e-mail, ignoring case and spaces", async () => {
    syncStatusStore.setState({ userEmail: "Me@X.test", engineState: "idle" });
    const del = vi.spyOn(authSession, "deleteAccount").mockRejectedValue(new Error("注销账号失败：服务端未确认删除"));
    await render(<AccountPanel allowAccountDeletion />);
    expect(document.querySelector(".ssl-text")?.textContent).toBe("已同步");
    await down(button("注销账号"));
    const confirm = button("永久注销");
    expect(confirm.disabled).toBe(true);
    const field = document.querySelector(".acd-field input") as HTMLInputElement;
    await type(field, "me@x.tes");
    expect(confirm.disabled).toBe(true);
    await type(field, "  me@x.TEST ");
    expect(button("永久注销").disabled).toBe(false);
    await down(button("永久注销"));
    expect(del).toHaveBeenCalled();
    // The failure stays in the open dialog; the panel is still signed in.
    expect(document.querySelector(".acd-error")?.textContent).toBe("注销账号失败：服务端未确认删除");
    expect(document.body.textContent).toContain("已登录：");
  });
});
