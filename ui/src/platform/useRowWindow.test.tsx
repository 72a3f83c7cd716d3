// @vitest-environment jsdom
import { act, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useRowWindow } from "./useRowWindow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: the scroller's height and each row's height are given here, as a
// window would report them (0 for both is a document without a layout).
let layout = { viewport: 0, row: 0 };
// How often the list asked for a size, each of which forces a layout in a window.
let layoutReads = 0;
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

function List({ count, expected }: { count: number; expected?: number }) {
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { start, end, spacer } = useRowWindow(scroller, list, count, ".row", expected);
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
  layoutReads = 0;
  Object.defineProperty(Element.prototype, "clientHeight", {
    configurable: true,
    get(this: Element) {
      layoutReads++;
      return this.classList.contains("scroller") ? layout.viewport : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      layoutReads++;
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
  vi.unstubAllGlobals();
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

// A window's observer of sizes and its frames, run when the test says: the observer reports the
// scroller once it is laid out, and the list measures in the frame after.
function stubWindowTiming() {
  const observers: ResizeObserverCallback[] = [];
  let frames: FrameRequestCallback[] = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly cb: ResizeObserverCallback) {}
      observe() {
        observers.push(this.cb);
      }
      disconnect() {}
      unobserve() {}
    },
  );
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", () => {});
  return async () => {
    await act(async () => {
      for (const cb of observers.splice(0)) cb([], {} as ResizeObserver);
      const run = frames;
      frames = [];
      for (const cb of run) cb(0);
    });
  };
}

describe("useRowWindow with the rows' expected height", () => {
  // jsdom's window is 768 px tall: the first draw fills it, with no rows to spare yet.
  const windowRows = Math.ceil(window.innerHeight / 20);

  test.each([
    ["the expected height is right", 20, windowRows],
    // Rows expected at half their height: twice as many drawn at first, none missing.
    ["the rows are taller than expected", 10, Math.ceil(window.innerHeight / 10)],
  ])("%s: the first draw asks no size, and the rows measured after it are windowed", async (_name, expected, first) => {
    const painted = stubWindowTiming();
    layout = { viewport: 400, row: 20 };
    await act(async () => root.render(<List count={5000} expected={expected} />));
    expect(layoutReads).toBe(0);
    expect(rowsShown()).toEqual(Array.from({ length: first }, (_, i) => i));
    const list = host.querySelector<HTMLElement>(".scroller > div")!;
    expect(list.style.paddingBottom).toBe(`${(5000 - first) * expected}px`);

    await painted();
    expect(rowsShown()).toEqual(Array.from({ length: 50 }, (_, i) => i));
    expect(list.style.paddingBottom).toBe(`${(5000 - 50) * 20}px`);
  });

  test("a list shorter than the window draws all its rows", async () => {
    const painted = stubWindowTiming();
    layout = { viewport: 400, row: 20 };
    await act(async () => root.render(<List count={12} expected={20} />));
    expect(rowsShown()).toHaveLength(12);
    await painted();
    expect(rowsShown()).toHaveLength(12);
    expect(built).toBe(12);
  });

  test("without an observer of sizes the list is measured at once", async () => {
    vi.stubGlobal("ResizeObserver", undefined);
    layout = { viewport: 400, row: 20 };
    await act(async () => root.render(<List count={5000} expected={20} />));
    expect(rowsShown()).toEqual(Array.from({ length: 50 }, (_, i) => i));
  });
});
