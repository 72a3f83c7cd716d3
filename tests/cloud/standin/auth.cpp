// Sign-up (with the invitation code the program sends as user metadata), password sign-in,
// token refresh with rotation, the user lookup and sign-out.
#include <algorithm>

#include "standin.hpp"

namespace standin {

namespace {

// Checks credentials against the users table and hands out signed access tokens tied to stored
// session rows. Sign-up, password sign-in and refresh all end in issue_session, which writes the
// session and builds the answer around user_json. The handlers run inside guarded, under the
// service lock and in a transaction, so an HttpError thrown halfway undoes the writes made before
// it. Sign-up and sign-in normalise the email the same way, so other capitals or outer blanks
// still find the same user.
std::string normalized_email(const Json& body) {
  std::string e = body.value("email", "");
  // An all-blank address gives npos here, which erases the whole string; on the next line npos + 1
  // wraps to 0, a valid position even in an empty string.
  e.erase(0, e.find_first_not_of(" \t"));
  e.erase(e.find_last_not_of(" \t") + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

Json user_json(Service& s, const std::string& id) {
  auto u = s.db.row("select email, invite_code, created_at from users where id = ?", {id});
  if (!u) throw HttpError{404, "user_not_found", "User not found"};
  const std::string created = format_time(std::get<int64_t>((*u)[2]));
  return Json{{"id", id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", std::get<std::string>((*u)[0])},
              {"email_confirmed_at", created},
              {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
              {"user_metadata", {{"invite_code", std::get<std::string>((*u)[1])}}},
              {"created_at", created},
              {"updated_at", created}};
}

// A fresh access token for the session and a new refresh token that replaces the old one.
Json issue_session(Service& s, const std::string& user_id, const std::string& session_id) {
  // Throws 404 before the session is written when there is no such user, so sign-up has to insert
  // the user first.
  const Json user = user_json(s, user_id);
  const std::string refresh = random_hex(24);
  // Keyed by session id: a new id adds a session, a known one has its hash overwritten, after
  // which the previous refresh token matches no row. Only the hash is stored; the plain token
  // leaves in the answer.
  s.db.run("insert or replace into sessions (id, user_id, refresh_hash) values (?, ?, ?)",
           {session_id, user_id, sha256_hex(refresh)});
  const int64_t now_s = now_us() / 1000000;
  // Two tokens made in the same second stay apart by their id.
  const Json claims{{"sub", user_id}, {"email", user["email"]}, {"role", "authenticated"},
                    {"aud", "authenticated"}, {"session_id", session_id}, {"iat", now_s},
                    {"exp", now_s + s.token_ttl_s}, {"jti", random_hex(8)}};
  return Json{{"access_token", sign_jwt(claims, s.secret)},
              {"token_type", "bearer"},
              {"expires_in", s.token_ttl_s},
              {"expires_at", now_s + s.token_ttl_s},
              {"refresh_token", refresh},
              {"user", user}};
}

void sign_up(Service& s, const httplib::Request& req, httplib::Response& res) {
  // The returned caller is not used: the call is there to refuse a request without a valid public
  // key.
  s.authenticate(req);
  const Json body = parse_body(req);
  const std::string email = normalized_email(body);
  const std::string password = body.value("password", "");
  if (email.empty() || email.find('@') == std::string::npos) {
    throw HttpError{400, "validation_failed", "Unable to validate email address: invalid format"};
  }
  if (password.size() < 6) throw HttpError{422, "weak_password", "Password should be at least 6 characters."};
  if (s.db.row("select 1 from users where email = ?", {email})) {
    throw HttpError{422, "user_already_exists", "User already registered"};
  }
  const Json meta = body.value("data", Json::object());
  const std::string code = meta.is_object() ? meta.value("invite_code", "") : "";
  // Checks and claims the code in one statement: the count is 1 only when the code exists and was
  // unused. If a later step throws, the rollback in guarded frees the code again.
  if (s.db.run("update invites set used_by = ? where code = ? and used_by is null", {email, code}) != 1) {
    throw HttpError{422, "invite_invalid", "邀请码无效或已被使用"};
  }
  const std::string id = random_uuid();
  const std::string salt = random_hex(16);
  s.db.run("insert into users (id, email, salt, password_hash, invite_code, created_at) values (?, ?, ?, ?, ?, ?)",
           {id, email, salt, password_hash(password, salt), code, s.next_time()});
  send_json(res, 200, issue_session(s, id, random_uuid()));
}

void token(Service& s, const httplib::Request& req, httplib::Response& res) {
  s.authenticate(req);
  const Json body = parse_body(req);
  const std::string grant = req.get_param_value("grant_type");
  if (grant == "password") {
    auto u = s.db.row("select id, salt, password_hash from users where email = ?", {normalized_email(body)});
    if (!u || !same_secret(password_hash(body.value("password", ""), std::get<std::string>((*u)[1])),
                           std::get<std::string>((*u)[2]))) {
      // An unknown email and a wrong password get the same answer, so it does not tell which of
      // the two was wrong.
      throw HttpError{400, "invalid_credentials", "Invalid login credentials"};
    }
    send_json(res, 200, issue_session(s, std::get<std::string>((*u)[0]), random_uuid()));
    return;
  }
  if (grant == "refresh_token") {
    auto row = s.db.row("select id, user_id from sessions where refresh_hash = ?",
                        {sha256_hex(body.value("refresh_token", ""))});
    if (!row) throw HttpError{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
    // Keeps the session id, so access tokens signed earlier for this session still work until they
    // expire. Password sign-in takes a new id instead and leaves the user's other sessions alone.
    send_json(res, 200,
              issue_session(s, std::get<std::string>((*row)[1]), std::get<std::string>((*row)[0])));
    return;
  }
  throw HttpError{400, "unsupported_grant_type", "unsupported grant_type"};
}

// Deleting the session row is what ends access: authenticate looks the row up, so even an
// unexpired access token is refused afterwards. A missing or unknown scope ends all the user's
// sessions.
void logout(Service& s, const httplib::Request& req, httplib::Response& res) {
  const Caller c = s.require_user(req);
  const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
  if (scope == "local") s.db.run("delete from sessions where id = ?", {c.session_id});
  else if (scope == "others") s.db.run("delete from sessions where user_id = ? and id <> ?", {c.user_id, c.session_id});
  else s.db.run("delete from sessions where user_id = ?", {c.user_id});
  res.status = 204;
}

}  // namespace

void add_auth_routes(httplib::Server& server, Service& s) {
  server.Post("/auth/v1/signup", guarded(s, [&s](auto& req, auto& res) { sign_up(s, req, res); }));
  server.Post("/auth/v1/token", guarded(s, [&s](auto& req, auto& res) { token(s, req, res); }));
  server.Post("/auth/v1/logout", guarded(s, [&s](auto& req, auto& res) { logout(s, req, res); }));
  server.Get("/auth/v1/user", guarded(s, [&s](auto& req, auto& res) {
               send_json(res, 200, user_json(s, s.require_user(req).user_id));
             }));
}

}  // namespace standin
