// A stand-in for the hosted cloud backend, for tests only: the part of its HTTP interface
// that the official JavaScript client calls for this program (auth, the three tables with
// per-user rows, the remote procedures, the attachment bucket and the account-deletion
// function), with its state in one SQLite file.
//
// Requests are served one at a time under one lock: the state is small and the point is
// faithful answers, not speed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace standin {

using Json = nlohmann::ordered_json;

// A refusal, answered as a JSON body that carries the message under the names each of the
// client's parts reads (`msg`, `message`, `error`) and the code under `code`/`error_code`.
struct HttpError {
  int status;
  std::string code;
  std::string message;
};

// ---- SQLite ---------------------------------------------------------------------------
using Value = std::variant<std::nullptr_t, int64_t, std::string>;
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
using Param = std::variant<std::nullptr_t, int64_t, std::string, Blob>;
using Row = std::vector<Value>;

class Db {
 public:
  explicit Db(const std::string& file);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  std::vector<Row> rows(const std::string& sql, const std::vector<Param>& params = {});
  std::optional<Row> row(const std::string& sql, const std::vector<Param>& params = {});
  // Runs a statement; gives the number of rows it changed.
  int64_t run(const std::string& sql, const std::vector<Param>& params = {});
  void exec_script(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// ---- Tokens and secrets -----------------------------------------------------------------
std::string base64url(const std::string& bytes);
std::optional<std::string> from_base64url(const std::string& text);
std::string random_hex(size_t bytes);
std::string random_uuid();
std::string sha256_hex(const std::string& bytes);
std::string password_hash(const std::string& password, const std::string& salt);
bool same_secret(const std::string& a, const std::string& b);

// HS256 JSON Web Tokens.
std::string sign_jwt(const Json& payload, const std::string& secret);
// The payload of a token with a valid signature that has not expired, else an error text.
std::variant<Json, std::string> verify_jwt(const std::string& token, const std::string& secret, int64_t now_s);

// ---- Time -----------------------------------------------------------------------------
int64_t now_us();
// "2024-01-02T03:04:05.123456+00:00", as the database gives times.
std::string format_time(int64_t us);
std::optional<int64_t> parse_time(const std::string& text);

// ---- Faults set by the tests ------------------------------------------------------------
struct Faults {
  int64_t fail_nth = 0;  // the n-th counted request from when this was set fails (1-based)
  int64_t fail_count = 1;
  int fail_status = 500;
  std::string fail_message = "injected failure";
  int64_t delay_ms = 0;       // every request waits this long first
  int64_t conflict_next = 0;  // the next n push/delete procedures answer "conflict"
};

// ---- The service ------------------------------------------------------------------------
struct Caller {
  std::string user_id;  // empty for the anonymous role
  std::string email;
  std::string session_id;
  std::string access_token;
  bool signed_in() const { return !user_id.empty(); }
};

struct Service {
  Db db;
  std::string secret;
  int64_t token_ttl_s;
  std::mutex mu;
  Faults faults;
  int64_t requests = 0;        // counted requests since start (control calls and preflights excluded)
  int64_t since_faults = 0;    // counted requests since the faults were last set
  int64_t last_time_us = 0;

  Service(const std::string& db_file, std::string secret_, int64_t ttl);
  std::string anon_key() const;
  // A time later than every time given before, so cursors on it never skip a row.
  int64_t next_time();
  // Checks the project key and the bearer token: a signed-in user or the anonymous role.
  Caller authenticate(const httplib::Request& req);
  Caller require_user(const httplib::Request& req);
};

Json parse_body(const httplib::Request& req);
void send_json(httplib::Response& res, int status, const Json& body);

void add_auth_routes(httplib::Server& server, Service& service);
void add_table_routes(httplib::Server& server, Service& service);
void add_procedure_routes(httplib::Server& server, Service& service);
void add_storage_routes(httplib::Server& server, Service& service);
void add_function_routes(httplib::Server& server, Service& service);

// Wraps a route: counting, the faults, the lock, and errors turned into answers.
httplib::Server::Handler guarded(Service& service, std::function<void(const httplib::Request&, httplib::Response&)> f);

// Deletes an account and everything it owns.
void delete_user(Service& service, const std::string& user_id);

}  // namespace standin
