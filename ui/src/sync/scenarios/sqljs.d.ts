// The part of sql.js (SQLite compiled to wasm) the scenario tests use.
declare module "sql.js" {
  export interface Statement {
    bind(values: unknown[]): boolean;
    step(): boolean;
    getAsObject(): Record<string, unknown>;
    getSQL(): string;
    free(): boolean;
  }
  export interface Database {
    iterateStatements(sql: string): Iterable<Statement>;
    getRowsModified(): number;
    export(): Uint8Array;
  }
  export interface SqlJsStatic {
    Database: new (data?: ArrayLike<number>) => Database;
  }
  export default function initSqlJs(config?: { locateFile?: (file: string) => string }): Promise<SqlJsStatic>;
}
