// The attachment bucket: upload (with or without replacing), download and removal. An
// object's key starts with its owner's user id, and only the owner reaches it.
#include "standin.hpp"

namespace standin {

namespace {

constexpr const char* kBucket = "ferrowood-assets";

// The name taken from the URL must equal the single bucket served here; otherwise the caller gets
// a 404 before a key or row is looked at.
void check_bucket(const std::string& bucket) {
  if (bucket != kBucket) throw HttpError{404, "not_found", "Bucket not found"};
}

// Keys are chains of plain names whose first one is the caller's user id.
void check_key(const Caller& who, const std::string& key) {
  size_t start = 0;
  bool first = true;
  // Walks the key one slash at a time. "u1/img/a.png" gives "u1", "img" and "a.png", while
  // "u1//a.png" and "u1/" each yield an empty part and are refused.
  for (;;) {
    const size_t slash = key.find('/', start);
    const std::string part = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
      throw HttpError{400, "InvalidKey", "Invalid key: " + key};
    }
    // The whole first part is compared, not a prefix, so user "u1" cannot reach a key under
    // "u12/".
    if (first && part != who.user_id) {
      throw HttpError{403, "Unauthorized", "new row violates row-level security policy"};
    }
    first = false;
    if (slash == std::string::npos) return;
    start = slash + 1;
  }
}

void upload(Service& s, const httplib::Request& req, httplib::Response& res, bool replace) {
  const Caller who = s.require_user(req);
  const std::string bucket = req.matches[1], key = req.matches[2];
  check_bucket(bucket);
  check_key(who, key);
  std::string bytes = req.body;
  std::string type = req.get_header_value("Content-Type");
  // In a multipart form the object is the part with a filename or with an empty field name, and
  // its own content type replaces the request's. If several parts qualify, the last one visited
  // wins.
  if (req.is_multipart_form_data()) {
    for (const auto& [field, part] : req.files) {
      if (!part.filename.empty() || field.empty()) {
        bytes = part.content;
        type = part.content_type;
      }
    }
  }
  // This lookup has to come before the write, because "insert or replace" would overwrite an
  // existing object without reporting it.
  const bool exists = s.db.row("select 1 from objects where bucket = ? and key = ?", {bucket, key}).has_value();
  if (exists && !replace) throw HttpError{409, "Duplicate", "The resource already exists"};
  // Wrapping the bytes in Blob selects the binary alternative of Param instead of text.
  s.db.run("insert or replace into objects (bucket, key, owner, bytes, content_type) values (?, ?, ?, ?, ?)",
           {bucket, key, who.user_id, Blob{bytes}, type.empty() ? "application/octet-stream" : type});
  send_json(res, 200, Json{{"Key", bucket + "/" + key}, {"Id", random_uuid()}});
}

void download(Service& s, const httplib::Request& req, httplib::Response& res) {
  const Caller who = s.require_user(req);
  const std::string bucket = req.matches[1], key = req.matches[2];
  check_bucket(bucket);
  check_key(who, key);
  // Value has no Blob alternative, so the stored bytes are read back through std::string just as
  // the content type is.
  auto r = s.db.row("select bytes, content_type from objects where bucket = ? and key = ?", {bucket, key});
  if (!r) throw HttpError{404, "not_found", "Object not found"};
  res.set_content(std::get<std::string>((*r)[0]), std::get<std::string>((*r)[1]));
}

void remove_objects(Service& s, const httplib::Request& req, httplib::Response& res) {
  const Caller who = s.require_user(req);
  const std::string bucket = req.matches[1];
  check_bucket(bucket);
  const Json body = parse_body(req);
  if (!body.contains("prefixes") || !body["prefixes"].is_array()) {
    throw HttpError{400, "InvalidRequest", "prefixes must be a list of keys"};
  }
  Json removed = Json::array();
  // Entries that are not strings are skipped. A key with no stored object is no error: it is
  // missing from the answer, which lists just the objects whose row was deleted.
  for (const Json& k : body["prefixes"]) {
    if (!k.is_string()) continue;
    const std::string key = k.get<std::string>();
    check_key(who, key);
    if (s.db.run("delete from objects where bucket = ? and key = ?", {bucket, key}) == 1) {
      removed.push_back(Json{{"name", key}, {"bucket_id", bucket}, {"owner", who.user_id}});
    }
  }
  send_json(res, 200, removed);
}

}  // namespace

void add_storage_routes(httplib::Server& server, Service& s) {
  // The bucket stops at the first slash and the key takes the rest, slashes included:
  // ".../object/b/u1/a.png" gives "b" and "u1/a.png".
  const std::string object = R"(/storage/v1/object/([^/]+)/(.+))";
  server.Post(object, guarded(s, [&s](auto& req, auto& res) {
                upload(s, req, res, req.get_header_value("x-upsert") == "true");
              }));
  server.Put(object, guarded(s, [&s](auto& req, auto& res) { upload(s, req, res, true); }));
  // The optional "authenticated/" group does not capture, so bucket and key stay matches 1 and 2
  // in both URL forms.
  server.Get(R"(/storage/v1/object/(?:authenticated/)?([^/]+)/(.+))",
             guarded(s, [&s](auto& req, auto& res) { download(s, req, res); }));
  // Removal names just the bucket in the URL; the keys come in the JSON body, so one request can
  // remove several objects.
  server.Delete(R"(/storage/v1/object/([^/]+))", guarded(s, [&s](auto& req, auto& res) { remove_objects(s, req, res); }));
}

}  // namespace standin
