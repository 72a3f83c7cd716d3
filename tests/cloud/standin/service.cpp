// What every route shares: the schema, the clock, the checks of the caller's tokens, the
// faults, and the answers.
#include <chrono>
#include <ctime>
#include <thread>

#include "standin.hpp"

namespace standin {

namespace {

// Holds the state and the wrapper that the routes run in. guarded lets one request at a time into
// the single database connection, opens a transaction around the handler and turns exceptions into
// JSON errors. Inside it, handlers call authenticate or require_user to learn who is asking, and
// next_time to stamp their writes. The schema is run at each start and creates only what is not
// there yet, so an existing file keeps its data.
constexpr const char* kSchema = R"sql(
create table if not exists users (id text primary key, email text not null unique, salt text not null,
  password_hash text not null, invite_code text not null, created_at integer not null);
create table if not exists sessions (id text primary key, user_id text not null references users(id) on delete cascade,
  refresh_hash text not null unique);
create table if not exists invites (code text primary key, used_by text);
create table if not exists documents (id text primary key, user_id text not null, path text not null,
  content text not null, content_hash text not null, version integer not null, device_id text,
  deleted_at integer, updated_at integer not null);
-- Lookups by path and the pull's cursor stay quick on a wiki of thousands of pages.
create index if not exists documents_by_path on documents (user_id, path);
create index if not exists documents_by_time on documents (user_id, updated_at);
create table if not exists assets (id text primary key, user_id text not null, path text not null,
  storage_key text not null, content_hash text not null, size integer not null, deleted_at integer,
  created_at integer not null);
create table if not exists share_links (id text primary key, user_id text not null, token text not null unique,
  root_doc_id text not null, include_children integer not null default 1, allow_copy integer not null default 0,
  expires_at integer, revoked_at integer, created_at integer not null);
create table if not exists objects (bucket text not null, key text not null, owner text not null,
  bytes blob not null, content_type text not null, primary key (bucket, key));
create table if not exists clock (last integer not null);
)sql";

std::string bearer(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  // "Bearer " with nothing after it is not longer than 7 characters and counts as no token.
  if (h.size() > 7 && (h.rfind("Bearer ", 0) == 0 || h.rfind("bearer ", 0) == 0)) return h.substr(7);
  return {};
}

void refuse_if_faulty(Service& s) {
  ++s.requests;
  const int64_t n = ++s.since_faults;
  const Faults& f = s.faults;
  // The window starts at fail_nth and is fail_count long: with 3 and 2, requests 3 and 4 fail and
  // the 5th passes. Refused requests count as well, and a fail_nth of 0 switches this off.
  if (f.fail_nth > 0 && n >= f.fail_nth && n < f.fail_nth + f.fail_count) {
    throw HttpError{f.fail_status, "XX000", f.fail_message};
  }
}

}  // namespace

Service::Service(const std::string& db_file, std::string secret_, int64_t ttl)
    : db(db_file), secret(std::move(secret_)), token_ttl_s(ttl) {
  db.exec_script(kSchema);
  // Takes up the last time handed out by an earlier run, so times go on rising across restarts.
  if (auto r = db.row("select last from clock")) last_time_us = std::get<int64_t>((*r)[0]);
  else db.run("insert into clock (last) values (0)");
}

std::string Service::anon_key() const {
  // Carries neither a time nor a random id, which is what keeps the key the same for one secret.
  return sign_jwt(Json{{"iss", "ferrowood-standin"}, {"ref", "standin"}, {"role", "anon"}}, secret);
}

int64_t Service::next_time() {
  // Strictly rising even when the system clock stands still or steps back: with 1000 as the last
  // time and a clock at 990, the result is 1001. After a rollback the table falls back but the
  // member does not, which leaves only a gap.
  last_time_us = std::max(now_us(), last_time_us + 1);
  db.run("update clock set last = ?", {last_time_us});
  return last_time_us;
}

// Two checks: the apikey header must hold the public key's role, then the bearer token names the
// user. An empty Caller means a valid key without a user; require_user turns that into an error.
Caller Service::authenticate(const httplib::Request& req) {
  const int64_t now_s = now_us() / 1000000;
  auto key = verify_jwt(req.get_header_value("apikey"), secret, now_s);
  if (!std::holds_alternative<Json>(key) || std::get<Json>(key).value("role", "") != "anon") {
    throw HttpError{401, "invalid_api_key", "Invalid API key"};
  }
  const std::string token = bearer(req);
  if (token.empty()) return {};
  auto claims = verify_jwt(token, secret, now_s);
  if (auto* why = std::get_if<std::string>(&claims)) throw HttpError{401, "bad_jwt", "invalid JWT: " + *why};
  const Json& c = std::get<Json>(claims);
  // The public key sent as bearer token also means nobody is signed in.
  if (c.value("role", "") == "anon") return {};
  if (c.value("role", "") != "authenticated") throw HttpError{401, "bad_jwt", "invalid JWT: unknown role"};
  const std::string sid = c.value("session_id", "");
  // A valid signature is not enough: the session must still exist, so logging out or deleting the
  // account cuts off tokens before they expire.
  auto user = db.row("select u.id, u.email from sessions s join users u on u.id = s.user_id where s.id = ?", {sid});
  if (!user || std::get<std::string>((*user)[0]) != c.value("sub", "")) {
    throw HttpError{401, "session_not_found", "Session from session_id claim in JWT does not exist"};
  }
  return Caller{std::get<std::string>((*user)[0]), std::get<std::string>((*user)[1]), sid, token};
}

Caller Service::require_user(const httplib::Request& req) {
  Caller c = authenticate(req);
  if (!c.signed_in()) throw HttpError{401, "42501", "permission denied: sign in first"};
  return c;
}

void delete_user(Service& s, const std::string& user_id) {
  // Only sessions would go with the user by cascade; the other tables have no foreign key and must
  // be emptied by hand. Table names cannot be bound as parameters, so they come from this fixed
  // list. The used invitation stays used.
  for (const char* table : {"documents", "assets", "share_links", "sessions"}) {
    s.db.run(std::string("delete from ") + table + " where user_id = ?", {user_id});
  }
  s.db.run("delete from objects where owner = ?", {user_id});
  s.db.run("delete from users where id = ?", {user_id});
}

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string format_time(int64_t us) {
  const std::time_t secs = static_cast<std::time_t>(us / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  // Always six decimals and UTC: 1500000 gives 1970-01-01T00:00:01.500000+00:00.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(us % 1000000));
  return buf;
}

std::optional<int64_t> parse_time(const std::string& t) {
  std::tm tm{};
  int consumed = 0;
  // The separator is matched but not stored, and %n does not count as a field, so a full match
  // returns 6.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would apply the machine's own zone.
  int64_t us = static_cast<int64_t>(timegm(&tm)) * 1000000;
  size_t i = static_cast<size_t>(consumed);
  if (i < t.size() && t[i] == '.') {
    // The first decimal is worth 100000 microseconds, so ".25" adds 200000 and 50000. From the
    // seventh digit on the scale is 0 and digits add nothing.
    int64_t scale = 100000;
    for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, scale /= 10) {
      us += (t[i] - '0') * scale;
    }
  }
  const std::string zone = t.substr(i);
  if (zone == "Z" || zone == "+00:00" || zone == "+00" || zone.empty()) return us;
  int hh = 0, mm = 0;
  if ((zone[0] == '+' || zone[0] == '-') && std::sscanf(zone.c_str() + 1, "%2d:%2d", &hh, &mm) >= 1) {
    const int64_t off = (hh * 3600 + mm * 60) * int64_t{1000000};
    // A zone ahead of UTC is subtracted: 08:00 at +08:00 is 00:00 UTC.
    return zone[0] == '+' ? us - off : us + off;
  }
  return std::nullopt;
}

Json parse_body(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  Json j = Json::parse(req.body, nullptr, false);
  // Only broken JSON is refused here; an array or a plain value passes, so callers that need an
  // object check for it.
  if (j.is_discarded()) throw HttpError{400, "PGRST102", "Empty or invalid json"};
  return j;
}

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

httplib::Server::Handler guarded(Service& s, std::function<void(const httplib::Request&, httplib::Response&)> f) {
  return [&s, f = std::move(f)](const httplib::Request& req, httplib::Response& res) {
    int64_t delay = 0;
    {
      // The lock is held just to read the delay and is free during the sleep, so delayed requests
      // wait side by side and not one after another.
      std::lock_guard lock(s.mu);
      delay = s.faults.delay_ms;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard lock(s.mu);
    try {
      // Comes before "begin", so a refused request leaves no transaction open.
      refuse_if_faulty(s);
      s.db.exec_script("begin");
      try {
        f(req, res);
        s.db.exec_script("commit");
      } catch (...) {
        // Undoes the handler's writes, then passes the exception on to the outer handlers, which
        // write the error answer. A failed commit ends up here too.
        s.db.exec_script("rollback");
        throw;
      }
    } catch (const HttpError& e) {
      // The same code and message go out under several names, so that clients reading different
      // fields each find theirs.
      send_json(res, e.status,
                Json{{"code", e.code}, {"error_code", e.code}, {"msg", e.message}, {"message", e.message},
                     {"error", e.message}, {"statusCode", std::to_string(e.status)}, {"details", nullptr},
                     {"hint", nullptr}});
    } catch (const std::exception& e) {
      send_json(res, 500, Json{{"code", "XX000"}, {"message", e.what()}, {"msg", e.what()}, {"error", e.what()}});
    }
  };
}

}  // namespace standin
