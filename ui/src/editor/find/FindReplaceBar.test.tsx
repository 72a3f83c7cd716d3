// @vitest-environment jsdom
import { act } from "react";
import { expect, it } from "vitest";
import { installBridge, memoryPages } from "../../commands/testBridge";
import { useCurrentDocStore } from "../../stores/currentDocStore";
import { resetTabsStoreForTests } from "../../stores/tabsStore";
import { testEditor } from "../../stores/testEditor";
import { mount, settle } from "../testing/render";
import { FindReplaceBar } from "./FindReplaceBar";

// Mounts the bar over what the editor shows and presses "全部" to replace every "old" by "new".
async function replaceAllOld(shownText: string) {
  const shown = document.createElement("div");
  shown.textContent = shownText;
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
  return () => {
    bar.unmount();
    shown.remove();
  };
}

it("replacing works on the edits not yet saved, and the page written keeps them", async () => {
  const files: Record<string, string> = { "/w/a.md": "old old" };
  installBridge(memoryPages(files));
  resetTabsStoreForTests();
  useCurrentDocStore.getState().setCurrentPath("/w/a.md");
  useCurrentDocStore.getState().setContentClean("old old");
  testEditor().type("old new old");
  const done = await replaceAllOld("old new old");
  expect(files["/w/a.md"]).toBe("new new new");
  expect(useCurrentDocStore.getState()).toMatchObject({ content: "new new new", isDirty: false });
  done();
});

it("a key typed while the replaced page is written stays unsaved and is not overwritten", async () => {
  const files: Record<string, string> = { "/w/a.md": "old old" };
  let finishWrite = () => {};
  const pages = memoryPages(files);
  installBridge({
    ...pages,
    write_page: (args) =>
      new Promise((resolve) => {
        finishWrite = () => resolve(pages.write_page!(args));
      }),
  });
  resetTabsStoreForTests();
  useCurrentDocStore.getState().setCurrentPath("/w/a.md");
  useCurrentDocStore.getState().setContentClean("old old");
  const done = await replaceAllOld("old old");
  expect(useCurrentDocStore.getState()).toMatchObject({ content: "new new", isDirty: true });
  testEditor().type("new new!");
  await act(async () => finishWrite());
  await settle();
  expect(files["/w/a.md"]).toBe("new new");
  const doc = useCurrentDocStore.getState();
  expect(doc.isDirty).toBe(true);
  expect(doc.pullText()).toBe("new new!");
  done();
});
