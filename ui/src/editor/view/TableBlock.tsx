// A table block: cells edited as inline text, and around the table the
// controls that resize columns, insert rows and columns, and its context menu.
// The controls never change the document: each issues a table command.

import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { serializeTable } from "../dialect/serialize";
import type { TableBlock as TableBlockModel } from "../model/types";
import type { TableCommand } from "../transform/tableOps";
import { InlineView, type WikilinkClick } from "./InlineView";
import { pathAttribute } from "./mapping";
import { HEADER_ROW } from "../model/types";

export interface TableMenu {
  readonly rowIndex: number | "h";
  readonly colIndex: number;
  readonly x: number;
  readonly y: number;
}

const MIN_COLUMN = 40;
const HOVER_CLEAR_MS = 60;

export function widthsInUse(block: TableBlockModel): boolean {
  return !!block.columnWidths && block.columnWidths.length === block.headers.length && block.headers.length > 0;
}

export const TableBlock = memo(function TableBlock(props: {
  block: TableBlockModel;
  index: number;
  onWikilinkClick: WikilinkClick;
  onTableCommand: (command: TableCommand) => void;
}) {
  const { block, index, onWikilinkClick, onTableCommand } = props;
  const tableRef = useRef<HTMLTableElement>(null);
  const [menu, setMenu] = useState<TableMenu | null>(null);
  const fixed = widthsInUse(block);

  const openMenu = (e: React.MouseEvent, rowIndex: number | "h", colIndex: number) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ rowIndex, colIndex, x: e.clientX, y: e.clientY });
  };

  return (
    <div className="md-table-wrap" data-block-index={index} style={{ display: fixed ? "inline-block" : "block" }}>
      <table
        ref={tableRef}
        className="md-table"
        style={fixed ? { tableLayout: "fixed", width: "max-content" } : undefined}
      >
        {fixed ? (
          <colgroup>
            {block.columnWidths!.map((w, c) => (
              <col key={c} style={{ width: `${w}px` }} />
            ))}
          </colgroup>
        ) : null}
        {block.headers.length > 0 ? (
          <thead className="md-table-head">
            <tr className="md-table-row">
              {block.headers.map((cell, c) => (
                <th key={c} className="md-table-th" style={alignStyle(block, c)} data-path={pathAttribute(index, [HEADER_ROW, c])} onContextMenu={(e) => openMenu(e, "h", c)}>
                  <InlineView nodes={cell} onWikilinkClick={onWikilinkClick} />
                </th>
              ))}
            </tr>
          </thead>
        ) : null}
        <tbody className="md-table-body">
          {block.rows.map((row, r) => (
            <tr key={r} className="md-table-row">
              {row.map((cell, c) => (
                <td key={c} className="md-table-td" style={alignStyle(block, c)} data-path={pathAttribute(index, [r, c])} onContextMenu={(e) => openMenu(e, r, c)}>
                  <InlineView nodes={cell} onWikilinkClick={onWikilinkClick} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <TableChrome block={block} blockIndex={index} tableRef={tableRef} onTableCommand={onTableCommand} contextMenu={menu} setContextMenu={setMenu} />
    </div>
  );
});

interface Measure {
  cols: number[];
  rows: number[];
  width: number;
  height: number;
}

function measure(table: HTMLTableElement): Measure {
  const box = table.getBoundingClientRect();
  const heads = Array.from(table.querySelectorAll<HTMLElement>("thead th"));
  const cols = [0];
  for (const th of heads) cols.push(cols[cols.length - 1]! + th.getBoundingClientRect().width);
  const rows: number[] = [];
  const headRow = table.querySelector("thead tr");
  if (headRow) rows.push(headRow.getBoundingClientRect().bottom - box.top);
  for (const tr of Array.from(table.querySelectorAll("tbody tr"))) rows.push(tr.getBoundingClientRect().bottom - box.top);
  return { cols, rows, width: box.width, height: box.height };
}

/** Hover marks that outlive a short trip from a strip to its button. */
function useHover(): [number | null, (i: number) => void, () => void] {
  const [hovered, setHovered] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const enter = useCallback((i: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setHovered(i);
  }, []);
  const leave = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setHovered(null), HOVER_CLEAR_MS);
  }, []);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [hovered, enter, leave];
}

function PlusButton(props: { title: string; left: number; top: number; onPress: () => void; onEnter: () => void; onLeave: () => void }) {
  return (
    <button
      type="button"
      className="md-table-plus"
      title={props.title}
      style={{ left: props.left, top: props.top }}
      onMouseEnter={props.onEnter}
      onMouseLeave={props.onLeave}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
        props.onPress();
      }}
    >
      +
    </button>
  );
}

export function TableChrome(props: {
  block: TableBlockModel;
  blockIndex: number;
  tableRef: React.RefObject<HTMLTableElement | null>;
  onTableCommand: (command: TableCommand) => void;
  contextMenu: TableMenu | null;
  setContextMenu: (menu: TableMenu | null) => void;
}) {
  const { block, blockIndex, tableRef, onTableCommand, contextMenu, setContextMenu } = props;
  const [m, setM] = useState<Measure>({ cols: [0], rows: [], width: 0, height: 0 });
  const [colHover, enterCol, leaveCol] = useHover();
  const [rowHover, enterRow, leaveRow] = useHover();
  const [resizing, setResizing] = useState<number | null>(null);
  const columns = block.headers.length;

  useLayoutEffect(() => {
    const table = tableRef.current;
    if (!table) return;
    const update = () => setM(measure(table));
    update();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(update);
    ro.observe(table);
    return () => ro.disconnect();
  }, [tableRef, columns, block.rows.length]);

  const startResize = (e: React.PointerEvent<HTMLDivElement>, c: number) => {
    const table = tableRef.current;
    const th = table?.querySelectorAll<HTMLElement>("thead th")[c];
    if (!table || !th) return;
    e.preventDefault();
    e.stopPropagation();
    const strip = e.currentTarget;
    const pointer = e.pointerId;
    try {
      strip.setPointerCapture(pointer);
    } catch {
      // Capture is a nicety.
    }
    const startX = e.clientX;
    const startWidth = th.getBoundingClientRect().width;
    setResizing(c);
    const apply = (x: number) => {
      const w = Math.max(MIN_COLUMN, startWidth + (x - startX));
      const cols = table.querySelectorAll<HTMLElement>("colgroup col");
      const target = cols.length === columns ? cols[c]! : th;
      target.style.width = `${w}px`;
      setM(measure(table));
    };
    const move = (ev: PointerEvent) => {
      if (ev.pointerId === pointer) apply(ev.clientX);
    };
    const up = (ev: PointerEvent) => {
      if (ev.pointerId !== pointer) return;
      try {
        strip.releasePointerCapture(pointer);
      } catch {
        // Already released.
      }
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      setResizing(null);
      const widths = Array.from(table.querySelectorAll<HTMLElement>("thead th")).map((h) => Math.round(h.getBoundingClientRect().width));
      onTableCommand({ kind: "setColumnWidths", blockIndex, widths });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  return (
    <div className="md-table-chrome" contentEditable={false} style={{ width: m.width, height: m.height }}>
      {m.cols.map((x, i) => {
        const inner = i > 0 && i < m.cols.length - 1;
        return (
          <div key={`c${i}`}>
            <div
              className={"md-table-col-strip" + (inner ? " md-table-col-strip-inner" : "")}
              style={{ left: x - 8, height: m.height }}
              onMouseEnter={() => enterCol(i)}
              onMouseLeave={leaveCol}
              onPointerDown={inner ? (e) => startResize(e, i - 1) : undefined}
            />
            <div className="md-table-col-hover" style={{ left: x - 14 }} onMouseEnter={() => enterCol(i)} onMouseLeave={leaveCol} />
            {colHover === i ? (
              <PlusButton
                title="插入列"
                left={x - 10}
                top={-26}
                onEnter={() => enterCol(i)}
                onLeave={leaveCol}
                onPress={() => onTableCommand({ kind: "insertColumn", blockIndex, atColIndex: i })}
              />
            ) : null}
          </div>
        );
      })}
      {m.rows.map((y, j) => (
        <div key={`r${j}`}>
          <div className="md-table-row-strip" style={{ top: y - 4, width: m.width }} onMouseEnter={() => enterRow(j)} onMouseLeave={leaveRow} />
          <div className="md-table-row-hover" style={{ top: y - 14 }} onMouseEnter={() => enterRow(j)} onMouseLeave={leaveRow} />
          {rowHover === j ? (
            <PlusButton
              title="插入行"
              left={-26}
              top={y - 10}
              onEnter={() => enterRow(j)}
              onLeave={leaveRow}
              onPress={() => onTableCommand({ kind: "insertRow", blockIndex, atRowIndex: j })}
            />
          ) : null}
        </div>
      ))}
      {resizing !== null && m.cols[resizing + 1] !== undefined ? (
        <div className="md-table-guide" style={{ left: m.cols[resizing + 1]! - 1, height: m.height }} />
      ) : null}
      {contextMenu ? (
        <TableMenuView block={block} blockIndex={blockIndex} menu={contextMenu} onTableCommand={onTableCommand} onClose={() => setContextMenu(null)} />
      ) : null}
    </div>
  );
}

interface MenuItem {
  label: string;
  danger?: boolean;
  disabled: boolean;
  run: () => void;
}

export function tableMenuItems(block: TableBlockModel, blockIndex: number, menu: TableMenu, run: (c: TableCommand) => void): MenuItem[] {
  const { rowIndex: r, colIndex: c } = menu;
  const header = r === "h";
  return [
    { label: "左侧插入列", disabled: false, run: () => run({ kind: "insertColumn", blockIndex, atColIndex: c }) },
    { label: "右侧插入列", disabled: false, run: () => run({ kind: "insertColumn", blockIndex, atColIndex: c + 1 }) },
    { label: "上方插入行", disabled: header, run: () => !header && run({ kind: "insertRow", blockIndex, atRowIndex: r }) },
    { label: "下方插入行", disabled: false, run: () => run({ kind: "insertRow", blockIndex, atRowIndex: header ? 0 : r + 1 }) },
    {
      label: "删除行",
      danger: true,
      disabled: header || block.rows.length <= 1,
      run: () => !header && run({ kind: "deleteRow", blockIndex, rowIndex: r }),
    },
    { label: "删除列", danger: true, disabled: block.headers.length <= 1, run: () => run({ kind: "deleteColumn", blockIndex, colIndex: c }) },
    { label: "删除表格", danger: true, disabled: false, run: () => run({ kind: "deleteTable", blockIndex }) },
    {
      label: "复制表格",
      disabled: false,
      run: () => {
        const text = serializeTable(block.headers, block.rows, block.columnWidths, block.alignments);
        navigator.clipboard.writeText(text).catch((e) => console.error("copy table failed:", e));
      },
    },
  ];
}

function alignStyle(block: TableBlockModel, column: number): React.CSSProperties | undefined {
  const align = block.alignments?.[column];
  return align ? { textAlign: align } : undefined;
}

function TableMenuView(props: {
  block: TableBlockModel;
  blockIndex: number;
  menu: TableMenu;
  onTableCommand: (c: TableCommand) => void;
  onClose: () => void;
}) {
  const { onClose } = props;
  useEffect(() => {
    const press = () => onClose();
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key);
    };
  }, [onClose]);
  const items = tableMenuItems(props.block, props.blockIndex, props.menu, props.onTableCommand);
  return (
    <div className="md-table-menu" style={{ left: props.menu.x, top: props.menu.y }} onMouseDown={(e) => e.stopPropagation()}>
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          className={"md-table-menu-item" + (item.danger ? " md-table-menu-danger" : "")}
          disabled={item.disabled}
          onMouseDown={(e) => {
            e.preventDefault();
            if (item.disabled) return;
            onClose();
            item.run();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
