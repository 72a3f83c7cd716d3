/*
 * Lets the page open SQLite databases and run SQL on them through the commands load, execute,
 * select and close. The main thread only checks the command name and queues a job; the worker
 * decodes the arguments, runs the SQL and answers the reply. Open connections sit in a map keyed
 * by the full "sqlite:" name, which only worker jobs touch until the worker has been joined, so
 * the map needs no lock. A database must be loaded before execute or select can name it. Both of
 * these go through run_statements and differ in what they do with the rows.
 */
#include "plugins/sql/sql_plugin.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <teralith_common/try.hpp>

#include "base/text_file.hpp"
#include "commands/args.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::plugins {

namespace {

using Json = strict_json::Value;
constexpr std::string_view kPrefix = "sqlite:";

// Everything SQLite runs on the worker, so connections are never shared between threads.
// The thread starts with the first job and is joined when the worker goes.
class Worker {
 public:
  // Jobs still queued are run before the join returns, because run() leaves its loop only once the
  // queue is empty.
  ~Worker() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      // Started under the lock, so two posts cannot both find no thread; the new thread waits for
      // mu_ until this block ends.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    cv_.notify_one();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "sql-worker");
    for (;;) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to answer
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // Run the job without the lock, so post() on the main thread never waits for a slow
      // statement.
      lock.unlock();
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// SQLite keeps the error of the latest call on the connection, so read it before making another
// call there.
std::string database_error(sqlite3* db) {
  std::string message = "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) +
                        ") " + sqlite3_errmsg(db);
  // The authorizer refuses nothing but attaching, so this is the one reason it can have.
  if (sqlite3_errcode(db) == SQLITE_AUTH) {
    message += ": attaching a database (ATTACH, VACUUM INTO) is not allowed; only the databases inside the "
               "wiki's .ferrowood folder can be used";
  }
  return message;
}

// ATTACH, and VACUUM INTO (which attaches its target), would let a statement read or
// write a database file anywhere on the disk.
int refuse_attach(void*, int action, const char*, const char*, const char*, const char*) {
  // SQLITE_DENY makes the whole statement fail with SQLITE_AUTH, which database_error explains to
  // the page.
  return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

// Fills one statement's parameters from `values`, starting at `next` and leaving `next` after the
// last one used. With "INSERT INTO t VALUES (?, ?); DELETE FROM t WHERE id = ?" and three values,
// the insert takes values 0 and 1 and the delete takes value 2. Numbering such as ?1 therefore
// counts from the statement's own first value, not from the start of the list.
Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Json>& values, size_t& next) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i, ++next) {
    int rc;
    // Missing values bind as null; surplus ones are ignored without an error.
    if (next >= values.size()) {
      rc = sqlite3_bind_null(stmt, i);
    } else {
      const Json& v = values[next];
      switch (v.kind()) {
        case strict_json::Kind::Null: rc = sqlite3_bind_null(stmt, i); break;
        case strict_json::Kind::Bool: rc = sqlite3_bind_int64(stmt, i, v.as_bool() ? 1 : 0); break;
        case strict_json::Kind::Int: rc = sqlite3_bind_int64(stmt, i, v.as_int()); break;
        case strict_json::Kind::UInt:
          // SQLite integers are signed 64-bit, so larger values become doubles and may lose
          // digits: 18446744073709551615 is stored as 2 to the power of 64.
          rc = v.as_uint() <= INT64_MAX ? sqlite3_bind_int64(stmt, i, static_cast<int64_t>(v.as_uint()))
                                        : sqlite3_bind_double(stmt, i, static_cast<double>(v.as_uint()));
          break;
        case strict_json::Kind::Float: rc = sqlite3_bind_double(stmt, i, v.as_float()); break;
        case strict_json::Kind::String:
          rc = sqlite3_bind_text(stmt, i, v.as_string().data(), static_cast<int>(v.as_string().size()),
                                 SQLITE_TRANSIENT);
          break;
        default: {
          const std::string text = strict_json::write_compact(v);  // arrays and objects as JSON text
          // SQLITE_TRANSIENT makes SQLite copy the bytes; `text` is gone at the end of this block,
          // before the statement is stepped.
          rc = sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) return fail(database_error(db));
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return Json::integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return Json::number(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The length comes from SQLite rather than from a terminator, so text with a zero byte
      // inside is kept whole.
      std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      if (!is_valid_utf8(text)) {
        // A text the JSON answer cannot carry as it is: give its bytes instead.
        Json bytes = Json::array();
        for (unsigned char c : text) bytes.push(Json::uint(c));
        return bytes;
      }
      return Json(std::move(text));
    }
    case SQLITE_BLOB: {
      Json bytes = Json::array();
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      // A blob of no bytes may come back as a null pointer; the loop then does not run and the
      // answer is [].
      for (int k = 0; k < sqlite3_column_bytes(stmt, i); ++k) bytes.push(Json::uint(data[k]));
      return bytes;
    }
    default: return Json::null();
  }
}

// Runs every statement of `sql` in turn; each takes its parameters from `values` in order.
// `on_row` sees the rows of every statement that yields some.
Result<void> run_statements(sqlite3* db, const std::string& sql, const std::vector<Json>& values,
                            const std::function<void(sqlite3_stmt*)>& on_row) {
  const char* tail = sql.c_str();
  const char* end = sql.c_str() + sql.size();
  size_t next = 0;
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles only the first statement and moves `tail` past it. Later statements are compiled
    // after the earlier ones have run, so they can use a table created just before. Nothing here
    // opens a transaction: when a statement fails, what the earlier ones committed stays.
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &tail) != SQLITE_OK) {
      return fail(database_error(db));
    }
    if (!stmt) continue;  // white space or a comment
    auto bound = bind(db, stmt, values, next);
    // If binding failed, the loop below is skipped and SQLITE_ERROR leads to the binding's own
    // message.
    int rc = bound ? SQLITE_ROW : SQLITE_ERROR;
    while (bound && (rc = sqlite3_step(stmt)) == SQLITE_ROW) on_row(stmt);
    // The message is taken before the statement is finalized, while it still describes the failed
    // step.
    std::string error = rc == SQLITE_DONE ? "" : (bound ? database_error(db) : bound.error().message);
    sqlite3_finalize(stmt);
    if (!error.empty()) return fail(error);
  }
  return {};
}

class SqlPlugin final : public platform::Plugin {
 public:
  ~SqlPlugin() override {
    worker_ = nullptr;  // finish the queued jobs before the connections go
    for (auto& [_, db] : connections_) sqlite3_close_v2(db);
  }

  std::string_view name() const override { return "sql"; }

  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    if (command != "load" && command != "execute" && command != "select" && command != "close") return false;
    // The job outlives this call, so it holds copies of the command and the call. It also uses
    // `this`, which is why the destructor drains the worker first.
    worker_->post([this, command = std::string(command), call]() mutable {
      commands::Args args(command, call.args);
      auto result = command == "load"      ? load(args)
                    : command == "execute" ? execute(args)
                    : command == "select"  ? select(args)
                                           : close(call);
      commands::answer(*call.reply, result);
    });
    return true;
  }

 private:
  Result<Json> load(const commands::Args& args) {
    const auto name = FW_TRY(args.text("db"));
    // Loading a name twice is harmless: the open connection is kept and the name is answered
    // again.
    if (connections_.contains(name)) return Json(name);
    if (!name.starts_with(kPrefix)) return fail("database " + name + " must be named \"sqlite:<path>\"");
    const auto wiki = FW_TRY(fs::current_wiki_folder());
    // The part after the prefix is the path: "sqlite:.ferrowood/a.db" gives ".ferrowood/a.db".
    auto path = fs::confine(name.substr(kPrefix.size()), wiki);
    if (!path || !fs::is_within(*path, wiki / ".ferrowood")) {
      return fail("database " + name + " is outside the wiki's .ferrowood folder");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path->c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and must be closed
      // after reading it; closing null does nothing.
      std::string message = db ? database_error(db) : "cannot open " + path->string();
      sqlite3_close(db);
      return fail(message);
    }
    // These limits are set before the connection enters the map, so no statement from the page
    // runs without them.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, refuse_attach, nullptr);
    // Waits up to 5000 ms for another connection's lock before failing as busy; the jobs behind
    // this one wait too.
    sqlite3_busy_timeout(db, 5000);
    connections_[name] = db;
    return Json(name);
  }

  // A statement call's arguments, decoded in order: `db`, `query`, then `values`.
  struct StatementCall {
    // Borrowed from connections_. It stays valid during the job, since close runs as a job on the
    // same thread.
    sqlite3* db;
    std::string query;
    std::vector<Json> values;
  };

  Result<StatementCall> statement_call(const commands::Args& args) {
    const auto name = FW_TRY(args.text("db"));
    auto it = connections_.find(name);
    if (it == connections_.end()) return fail("database " + name + " not loaded");
    auto query = FW_TRY(args.text("query"));
    auto values = FW_TRY(args.optional_list("values"));
    return StatementCall{it->second, std::move(query), std::move(values)};
  }

  Result<Json> execute(const commands::Args& args) {
    const auto call = FW_TRY(statement_call(args));
    // The total is compared before and after because the query may hold several statements:
    // inserting three rows and deleting one gives 4. Rows changed by triggers count too.
    const int before = sqlite3_total_changes(call.db);
    FW_TRY(run_statements(call.db, call.query, call.values, [](sqlite3_stmt*) {}));
    Json out = Json::array();
    out.push(Json::uint(static_cast<uint64_t>(sqlite3_total_changes(call.db) - before)));
    // Kept per connection, so without an insert in this query it is the id of an earlier one, or 0
    // if there was none.
    out.push(Json::integer(sqlite3_last_insert_rowid(call.db)));
    return out;
  }

  Result<Json> select(const commands::Args& args) {
    const auto call = FW_TRY(statement_call(args));
    Json rows = Json::array();
    FW_TRY(run_statements(call.db, call.query, call.values, [&](sqlite3_stmt* stmt) {
      Json row = Json::object();
      // `set` appends, so two result columns of the same name give the row that key twice.
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.set(sqlite3_column_name(stmt, i), column_value(stmt, i));
      rows.push(std::move(row));
    }));
    return rows;
  }

  // Reads the raw call because `db` is optional here: without a string under that key, every
  // connection is closed.
  Result<Json> close(const commands::Call& call) {
    const auto* object = std::get_if<Json>(&call.args);
    const Json* name = object && object->is_object() ? object->find("db") : nullptr;
    if (name && name->is_string()) {
      auto it = connections_.find(name->as_string());
      if (it == connections_.end()) return fail("database " + name->as_string() + " not loaded");
      sqlite3_close_v2(it->second);
      connections_.erase(it);
    } else {
      for (auto& [_, db] : connections_) sqlite3_close_v2(db);
      connections_.clear();
    }
    return Json(true);
  }

  std::map<std::string, sqlite3*> connections_;  // touched only on the worker
  // Held by pointer so that the destructor can end it while the connections are still open.
  std::unique_ptr<Worker> worker_ = std::make_unique<Worker>();
};

}  // namespace

// Neither a thread nor a database is opened yet; the thread waits for the first command.
std::unique_ptr<platform::Plugin> make_sql_plugin() { return std::make_unique<SqlPlugin>(); }

}  // namespace fw::plugins
