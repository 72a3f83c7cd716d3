// The SQL plugin's calls over a real SQLite (compiled to wasm, as node 20 has no SQLite of
// its own), for tests of the sync database and the sync.
import * as fs from "node:fs";
import { createRequire } from "node:module";
import initSqlJs, { type Database } from "sql.js";
import type { SqlPlugin, SqlRow, SqlValue } from "../syncDatabase";

const SQL = await initSqlJs({
  locateFile: (f: string) => createRequire(import.meta.url).resolve(`sql.js/dist/${f}`),
});

// The SQL plugin's calls over SQLite: every statement of a text in turn, each taking its
// parameters from the values in order. With `persist` the file is written back after every
// statement, as SQLite would have it on disk when the program is killed.
export function sqliteFiles(persist = true): SqlPlugin & { databases: Map<string, Database>; kill(): void } {
  const databases = new Map<string, Database>();
  let dead = false;
  const run = (db: string, query: string, values: SqlValue[], writes: boolean) => {
    // A killed program writes nothing more.
    if (dead) throw new Error("the program was killed");
    const conn = databases.get(db);
    if (!conn) throw `database ${db} not loaded`;
    const rows: SqlRow[] = [];
    let next = 0;
    for (const stmt of conn.iterateStatements(query)) {
      // The program's statements hold no "?" other than their placeholders.
      const n = (stmt.getSQL().match(/\?/g) ?? []).length;
      const params = values.slice(next, next + n);
      next += n;
      if (params.length) stmt.bind(params);
      while (stmt.step()) rows.push(stmt.getAsObject());
      stmt.free();
    }
    if (persist && writes) fs.writeFileSync(db.slice("sqlite:".length), conn.export());
    return rows;
  };
  return {
    databases,
    kill: () => void (dead = true),
    async load(db) {
      const file = db.slice("sqlite:".length);
      if (!databases.has(db)) databases.set(db, new SQL.Database(fs.existsSync(file) ? fs.readFileSync(file) : undefined));
      return db;
    },
    async execute(db, query, values) {
      run(db, query, values, true);
      return [databases.get(db)!.getRowsModified(), 0];
    },
    select: async (db, query, values) => run(db, query, values, false),
  };
}
