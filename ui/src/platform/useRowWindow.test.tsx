// @vitest-environment jsdom
import { act, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { useRowWindow } from "./useRowWindow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: the scroller's height and each row's height are given here, as a
// window would report them (0 for both is a document without a layout).
let layout = { viewport: 0, row: 0 };
const realClientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight");
const realOffsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");

// Every row element the list ever built, over all its draws.
let built = 0;
function Row({ index }: { index: number }) {
  const counted = useRef(false);
  if (!counted.current) {
    counted.current = true;
    built++;
  }
  return <div className="row">{index}</div>;
}

function List({ count }: { count: number }) {
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { start, end, spacer } = useRowWindow(scroller, list, count, ".row");
  return (
    <div ref={scroller} className="scroller">
      <div ref={list} style={spacer}>
        {Array.from({ length: end - start }, (_, i) => (
          <Row key={start + i} index={start + i} />
        ))}
      </div>
    </div>
  );
}

let root: Root;
let host: HTMLDivElement;
beforeEach(() => {
  built = 0;
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get(this: Element) {
      return this.classList.contains("scroller") ? layout.viewport : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("row") ? layout.row : 0;
    },
  });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  Object.defineProperty(Element.prototype, "clientHeight", realClientHeight!);
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", realOffsetHeight!);
});

const rowsShown = () => [...host.querySelectorAll(".row")].map((r) => Number(r.textContent));

describe("useRowWindow", () => {
  // 400 px of 20 px rows: 20 in view and 30 to spare below.
  test.each([
    ["a long list builds only the rows in view and those to spare", 5000, 50],
    ["a short list builds all its rows", 12, 12],
  ])("%s", async (_name, count, drawn) => {
    layout = { viewport: 400, row: 20 };
    await act(async () => root.render(<List count={count} />));
    expect(rowsShown()).toEqual(Array.from({ length: drawn }, (_, i) => i));
    expect(built).toBe(drawn);
    const list = host.querySelector<HTMLElement>(".scroller > div")!;
    expect(list.style.paddingBottom).toBe(`${(count - drawn) * 20}px`);
  });

  test("rows that arrive after the first draw are measured and windowed", async () => {
    layout = { viewport: 400, row: 20 };
    await act(async () => root.render(<List count={0} />));
    expect(rowsShown()).toEqual([]);
    await act(async () => root.render(<List count={3000} />));
    expect(rowsShown()).toHaveLength(50);
    expect(built).toBe(50);
  });

  test("without a layout the first rows are drawn", async () => {
    layout = { viewport: 0, row: 0 };
    await act(async () => root.render(<List count={5000} />));
    expect(rowsShown()).toEqual(Array.from({ length: 150 }, (_, i) => i));
  });
});
