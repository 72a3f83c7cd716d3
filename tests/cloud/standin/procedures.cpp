// The remote procedures: the invitation check, and the two writes of `documents` with their
// version checks. A push or delete names the version the device last agreed with the cloud;
// any other current version is a conflict, answered with the cloud's state.
#include "standin.hpp"

namespace standin {

namespace {

// Checks arguments, then reads and writes documents under optimistic version control. call picks
// the procedure by name, and push_document and delete_document both go through own_row, compare
// versions and only then write. Conflicts and missing documents are ordinary answers with a status
// field, while bad arguments, foreign rows and taken paths are thrown as HttpError. Deleted
// documents stay as rows with deleted_at set, so their version goes on counting.
std::string text_arg(const Json& a, const char* key) {
  if (!a.contains(key) || !a[key].is_string()) {
    throw HttpError{400, "22023", std::string("argument ") + key + " must be text"};
  }
  return a[key].get<std::string>();
}

int64_t version_arg(const Json& a) {
  if (!a.contains("p_expected_version") || !a["p_expected_version"].is_number_integer() ||
      a["p_expected_version"].get<int64_t>() < 0) {
    throw HttpError{400, "22023", "argument p_expected_version must be a whole number, 0 or more"};
  }
  return a["p_expected_version"].get<int64_t>();
}

// The caller's row of that id: its version and content; none when there is no such row.
// A row of that id owned by someone else is refused: ids are global.
std::optional<Row> own_row(Service& s, const Caller& who, const std::string& id) {
  // The query does not filter by user, so a foreign row is found and refused instead of looking
  // like a free id. Deleted rows are returned too.
  auto r = s.db.row("select user_id, version, content, deleted_at from documents where id = ?", {id});
  if (r && std::get<std::string>((*r)[0]) != who.user_id) {
    throw HttpError{403, "42501", "document " + id + " belongs to another account"};
  }
  return r;
}

// Uses up one of the conflicts ordered through the control call. Callers test it first in their
// condition, so it is counted down even when the versions differ anyway.
bool forced_conflict(Service& s) {
  if (s.faults.conflict_next <= 0) return false;
  --s.faults.conflict_next;
  return true;
}

Json push_document(Service& s, const Caller& who, const Json& a) {
  const std::string id = text_arg(a, "p_id"), path = text_arg(a, "p_path"), content = text_arg(a, "p_content");
  const std::string hash = text_arg(a, "p_content_hash"), device = text_arg(a, "p_device_id");
  const int64_t expected = version_arg(a);
  if (id.empty() || path.empty()) throw HttpError{400, "22023", "p_id and p_path must not be empty"};
  // Catches a client that hashes other bytes than the text it sends.
  if (hash != sha256_hex(content)) throw HttpError{400, "22023", "p_content_hash is not the hash of p_content"};
  auto row = own_row(s, who, id);
  const int64_t current = row ? std::get<int64_t>((*row)[1]) : 0;
  // With no row the expected version is not compared, and the document starts at version 1. With a
  // row at version 3, an expected 2 is a conflict and 3 goes through.
  if (forced_conflict(s) || (row && current != expected)) {
    return Json{{"status", "conflict"},
                {"server_version", current},
                {"server_content", row ? std::get<std::string>((*row)[2]) : ""}};
  }
  // The document's own row is left out so that it can keep its path, and deleted rows do not hold
  // on to theirs.
  if (s.db.row("select 1 from documents where user_id = ? and path = ? and id <> ? and deleted_at is null",
               {who.user_id, path, id})) {
    throw HttpError{409, "23505", "another live document already has the path " + path};
  }
  const int64_t version = current + 1;
  const int64_t now = s.next_time();
  // A deleted row takes this branch too: a push with the matching version clears deleted_at and
  // brings the document back.
  if (row) {
    s.db.run("update documents set path = ?, content = ?, content_hash = ?, version = ?, device_id = ?, "
             "deleted_at = null, updated_at = ? where id = ?",
             {path, content, hash, version, device, now, id});
  } else {
    s.db.run("insert into documents (id, user_id, path, content, content_hash, version, device_id, updated_at) "
             "values (?, ?, ?, ?, ?, ?, ?, ?)",
             {id, who.user_id, path, content, hash, version, device, now});
  }
  return Json{{"status", "ok"}, {"version", version}};
}

Json delete_document(Service& s, const Caller& who, const Json& a) {
  const std::string id = text_arg(a, "p_id");
  const int64_t expected = version_arg(a);
  auto row = own_row(s, who, id);
  // Column 3 is deleted_at; a value other than null means already deleted, so a repeated delete
  // gets not_found. This returns before forced_conflict, so no ordered conflict is spent.
  if (!row || !std::holds_alternative<std::nullptr_t>((*row)[3])) return Json{{"status", "not_found"}};
  const int64_t current = std::get<int64_t>((*row)[1]);
  if (forced_conflict(s) || current != expected) return Json{{"status", "conflict"}, {"server_version", current}};
  // The items of a braced list are evaluated from left to right, so last_time_us is read after
  // next_time has set it and both columns get the same time. Swapping them would store an older
  // updated_at.
  s.db.run("update documents set version = ?, deleted_at = ?, updated_at = ? where id = ?",
           {current + 1, s.next_time(), s.last_time_us, id});
  return Json{{"status", "ok"}};
}

void call(Service& s, const std::string& name, const httplib::Request& req, httplib::Response& res) {
  const Json args = parse_body(req);
  if (!args.is_object()) throw HttpError{400, "PGRST102", "the arguments must be a JSON object"};
  if (name == "check_invite_code") {
    // Needs only the public key, because the code is checked before an account exists. The look-up
    // does not claim the code; sign_up does that.
    s.authenticate(req);
    const std::string code = args.contains("p_code") && args["p_code"].is_string() ? args["p_code"].get<std::string>() : "";
    send_json(res, 200, Json(s.db.row("select 1 from invites where code = ? and used_by is null", {code}).has_value()));
    return;
  }
  // Unknown names are refused before the sign-in check, so they get 404 whether or not the caller
  // is signed in.
  if (name != "push_document" && name != "delete_document") {
    throw HttpError{404, "PGRST202", "Could not find the function public." + name + " in the schema cache"};
  }
  const Caller who = s.require_user(req);
  send_json(res, 200, name == "push_document" ? push_document(s, who, args) : delete_document(s, who, args));
}

}  // namespace

void add_procedure_routes(httplib::Server& server, Service& s) {
  server.Post(R"(/rest/v1/rpc/([a-z_]+))",
              guarded(s, [&s](auto& req, auto& res) { call(s, req.matches[1], req, res); }));
}

}  // namespace standin
