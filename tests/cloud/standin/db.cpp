// The stand-in's SQLite file: every value travels as a bound parameter.
#include <stdexcept>

#include "standin.hpp"

namespace standin {

namespace {

// Runs SQL over one SQLite connection and turns result columns into C++ values. The calls with
// parameters all go through Db::rows, which prepares, binds, steps to the end and collects the
// rows; row and run are thin layers on it. Stmt finalizes the statement on each way out,
// exceptions included. Errors surface as std::runtime_error, with SQLite's message.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

void fail(sqlite3* db) { throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db)); }

void bind(sqlite3* db, sqlite3_stmt* s, const std::vector<Param>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    const int at = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    if (auto* n = std::get_if<int64_t>(&params[i])) rc = sqlite3_bind_int64(s, at, *n);
    else if (auto* t = std::get_if<std::string>(&params[i])) rc = sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (auto* b = std::get_if<Blob>(&params[i])) rc = sqlite3_bind_blob(s, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
    else rc = sqlite3_bind_null(s, at);
    if (rc != SQLITE_OK) fail(db);
  }
}

Value column(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(s, i));
    // Text and blobs both come back as std::string, with the length taken from SQLite so that zero
    // bytes survive. An empty blob has a null pointer, hence the fallback.
    default: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
    }
  }
}

}  // namespace

Db::Db(const std::string& file) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) fail(db_);
  // A test database: durability against power loss buys nothing here, so commits skip the flush.
  exec_script("pragma journal_mode=wal; pragma synchronous=normal; pragma foreign_keys=on;");
}

// Closing needs all statements finalized, which Stmt has done by the time rows returns.
Db::~Db() { sqlite3_close(db_); }

std::vector<Row> Db::rows(const std::string& sql, const std::vector<Param>& params) {
  Stmt st;
  // Compiles only the first statement of the text; several at once have to go through exec_script.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) fail(db_);
  bind(db_, st.s, params);
  std::vector<Row> out;
  for (;;) {
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return out;
    if (rc != SQLITE_ROW) fail(db_);
    Row r;
    for (int i = 0; i < sqlite3_column_count(st.s); ++i) r.push_back(column(st.s, i));
    out.push_back(std::move(r));
  }
}

std::optional<Row> Db::row(const std::string& sql, const std::vector<Param>& params) {
  auto all = rows(sql, params);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// The count is that of the latest insert, update or delete: 0 when its where clause matched
// nothing, and without rows removed by a cascade.
int64_t Db::run(const std::string& sql, const std::vector<Param>& params) {
  rows(sql, params);
  return sqlite3_changes64(db_);
}

void Db::exec_script(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_);
}

}  // namespace standin
