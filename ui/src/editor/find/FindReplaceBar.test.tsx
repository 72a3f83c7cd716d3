// @vitest-environment jsdom
import { act } from "react";
import { expect, it } from "vitest";
import { installBridge, memoryPages } from "../../commands/testBridge";
import { useCurrentDocStore } from "../../stores/currentDocStore";
import { resetTabsStoreForTests } from "../../stores/tabsStore";
import { testEditor } from "../../stores/testEditor";
import { mount, settle } from "../testing/render";
import { FindReplaceBar } from "./FindReplaceBar";

it("replacing works on the edits not yet saved, and the page written keeps them", async () => {
  const files: Record<string, string> = { "/w/a.md": "old old" };
  installBridge(memoryPages(files));
  resetTabsStoreForTests();
  useCurrentDocStore.getState().setCurrentPath("/w/a.md");
  useCurrentDocStore.getState().setContentClean("old old");
  testEditor().type("old new old");
  // What the editor shows, where the bar counts the matches.
  const shown = document.createElement("div");
  shown.textContent = "old new old";
  document.body.appendChild(shown);
  const bar = mount(<FindReplaceBar initialQuery="old" focusToken={0} onClose={() => {}} getEditorRoot={() => shown} />);
  await settle(50);
  const button = (label: string) => [...bar.container.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;
  await act(async () => bar.container.querySelectorAll<HTMLButtonElement>(".find-bar-mode")[1]!.click());
  await settle();
  const field = bar.container.querySelector<HTMLInputElement>('input[placeholder="替换为"]')!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "new");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => button("全部").click());
  await settle();
  expect(files["/w/a.md"]).toBe("new new new");
  expect(useCurrentDocStore.getState()).toMatchObject({ content: "new new new", isDirty: false });
  bar.unmount();
  shown.remove();
});
