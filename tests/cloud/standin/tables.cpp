// The three tables behind the REST interface: the query-string filters, `select` with the
// one embedded relation, ordering, ranges, exact counts, single-object answers, inserts,
// upserts and updates. Every statement sees only the caller's own rows; the anonymous role
// sees none. Column names come only from the tables' own lists; values are bound.
#include <algorithm>
#include <map>

#include "standin.hpp"

namespace standin {

namespace {

// Bool and Time values are integers in the database, as 0 or 1 and as microseconds; the type
// decides how they are read from a request and shown in JSON.
enum class Type { Text, Int, Bool, Time };
struct Column {
  std::string name;
  Type type;
  bool required = false;  // on insert, beside the ones the service fills in
};
// `name` is what a request writes in `select`, `key` is the column of the owning table that holds
// the other row's id, and `table` is where that row is looked up.
struct Relation {
  std::string name, key, table;
};
// `unique` lists the columns checked for duplicates besides the id. `writable` governs the REST
// interface alone: inserts and updates of a table without it are refused.
struct Table {
  std::string name;
  std::vector<Column> columns;
  bool writable;
  std::vector<std::string> unique;
  std::vector<Relation> relations;
  // Gives the column's position, which is also its position in a row read with column_list(). The
  // exception for an unknown name is what keeps request text out of the SQL, so each name from a
  // request must pass through here before it is quoted into a statement.
  size_t index(const std::string& c) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == c) return i;
    }
    throw HttpError{400, "42703", "column " + name + "." + c + " does not exist"};
  }
  bool has(const std::string& c) const {
    return std::any_of(columns.begin(), columns.end(), [&](const Column& x) { return x.name == c; });
  }
};

// The order of columns here sets the order of the "*" selection and of the values in a fetched
// row. Built once, on first use; references to its tables stay valid for the life of the program.
const std::map<std::string, Table>& tables() {
  static const std::map<std::string, Table> t = {
      {"documents",
       {"documents",
        {{"id", Type::Text}, {"user_id", Type::Text}, {"path", Type::Text}, {"content", Type::Text},
         {"content_hash", Type::Text}, {"version", Type::Int}, {"device_id", Type::Text},
         {"deleted_at", Type::Time}, {"updated_at", Type::Time}},
        false, {}, {}}},
      {"assets",
       {"assets",
        {{"id", Type::Text}, {"user_id", Type::Text}, {"path", Type::Text, true}, {"storage_key", Type::Text, true},
         {"content_hash", Type::Text, true}, {"size", Type::Int, true}, {"deleted_at", Type::Time},
         {"created_at", Type::Time}},
        true, {}, {}}},
      {"share_links",
       {"share_links",
        {{"id", Type::Text}, {"user_id", Type::Text}, {"token", Type::Text, true}, {"root_doc_id", Type::Text, true},
         {"include_children", Type::Bool}, {"allow_copy", Type::Bool}, {"expires_at", Type::Time},
         {"revoked_at", Type::Time}, {"created_at", Type::Time}},
        true, {"token"}, {{"documents", "root_doc_id", "documents"}}}},
  };
  return t;
}

const Table& table_named(const std::string& name) {
  auto it = tables().find(name);
  if (it == tables().end()) {
    throw HttpError{404, "42P01", "relation \"public." + name + "\" does not exist"};
  }
  return it->second;
}

// Null is tested first because it may stand in a column of any type, and std::get on the wrong
// alternative would throw.
Json to_json(const Value& v, Type t) {
  if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
  if (t == Type::Text) return std::get<std::string>(v);
  const int64_t n = std::get<int64_t>(v);
  if (t == Type::Bool) return n != 0;
  if (t == Type::Time) return format_time(n);
  return n;
}

HttpError bad_value(const Column& c, const std::string& text) {
  return HttpError{400, "22P02", "invalid input syntax for column " + c.name + ": \"" + text + "\""};
}

// A filter's text as the column's value.
Param from_text(const Column& c, const std::string& text) {
  switch (c.type) {
    case Type::Text: return text;
    case Type::Bool:
      if (text == "true" || text == "false") return int64_t{text == "true"};
      throw bad_value(c, text);
    case Type::Time:
      if (auto t = parse_time(text)) return *t;
      throw bad_value(c, text);
    case Type::Int: {
      // stoll stops at the first character that is no digit, so the count of characters used is
      // compared with the length: "12x" reads 12 but uses 2 of 3 and is refused. Text with no
      // number or one out of range throws, and ends in the same refusal.
      size_t used = 0;
      try {
        const int64_t n = std::stoll(text, &used);
        if (used == text.size()) return n;
      } catch (const std::exception&) {
      }
      throw bad_value(c, text);
    }
  }
  throw bad_value(c, text);
}

// A JSON member of a written row as the column's value.
Param from_json(const Column& c, const Json& v) {
  // Null passes for every type. Otherwise the JSON type must fit the column exactly: "5" in quotes
  // is no Int and 1 is no Bool. Times arrive as strings and share the parser used for filters.
  if (v.is_null()) return nullptr;
  if (c.type == Type::Text && v.is_string()) return v.get<std::string>();
  if (c.type == Type::Int && v.is_number_integer()) return v.get<int64_t>();
  if (c.type == Type::Bool && v.is_boolean()) return int64_t{v.get<bool>()};
  if (c.type == Type::Time && v.is_string()) return from_text(c, v.get<std::string>());
  throw bad_value(c, v.dump());
}

struct Item {
  std::string column;  // or, for an embedded relation, its name
  std::vector<std::string> inner;
  bool embedded = false;
};

// Splits at commas outside parentheses, so "id,documents(path,version)" gives "id" and
// "documents(path,version)". An empty piece at the end is dropped, but one in the middle is kept
// and later fails as an unknown column.
std::vector<std::string> split_top(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : s) {
    if (ch == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
    cur += ch;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Turns the `select` text into the list that project() follows for each row. All names are checked
// here, so project() can look them up again without expecting a failure. An empty text means "*",
// which covers the table's own columns and no relation.
std::vector<Item> parse_select(const Table& t, const std::string& text) {
  std::vector<Item> out;
  for (const std::string& part : split_top(text.empty() ? "*" : text)) {
    const size_t open = part.find('(');
    if (part == "*") {
      for (const Column& c : t.columns) out.push_back({c.name, {}, false});
    } else if (open != std::string::npos && part.back() == ')') {
      const std::string name = part.substr(0, open);
      auto rel = std::find_if(t.relations.begin(), t.relations.end(), [&](const Relation& r) { return r.name == name; });
      if (rel == t.relations.end()) {
        throw HttpError{400, "PGRST200",
                        "Could not find a relationship between '" + t.name + "' and '" + name + "' in the schema cache"};
      }
      const Table& target = table_named(rel->table);
      Item item{name, {}, true};
      // The length leaves out the name and both parentheses: in "documents(path)" the bracket is
      // at 9 of 15 characters, and 15 - 9 - 2 = 4 characters give "path".
      for (const auto& c : split_top(part.substr(open + 1, part.size() - open - 2))) {
        // Called for its exception alone: the name is put into SQL later and must be a column of
        // the related table.
        target.index(c);
        item.inner.push_back(c);
      }
      out.push_back(item);
    } else {
      t.index(part);
      out.push_back({part, {}, false});
    }
  }
  return out;
}

// The values in `params` stand in the order of the question marks in `sql`; adding to one without
// the other would shift the bindings that follow.
struct Where {
  std::string sql;
  std::vector<Param> params;
};

// Parameters that steer the request instead of filtering it. Any other name is taken as a column,
// so an unlisted control word would be answered as an unknown column.
const std::vector<std::string> kReserved = {"select", "order", "limit", "offset", "columns", "on_conflict"};

Where where_of(const Table& t, const httplib::Request& req, const Caller& who) {
  // The owner condition comes first and filters are joined to it with "and", so a filter can
  // narrow the caller's rows but not widen them. A column may be given twice, as in a range with
  // "gte" and "lt", and both conditions then apply.
  Where w{"user_id = ?", {who.user_id}};
  for (const auto& [key, value] : req.params) {
    if (std::find(kReserved.begin(), kReserved.end(), key) != kReserved.end()) continue;
    const Column& c = t.columns[t.index(key)];
    // Just the first dot separates operator and argument, so "gt.2024-01-02T03:04:05.123456+00:00"
    // keeps the dot inside its time.
    const size_t dot = value.find('.');
    const std::string op = value.substr(0, dot);
    const std::string arg = dot == std::string::npos ? "" : value.substr(dot + 1);
    static const std::map<std::string, std::string> ops = {{"eq", "="},  {"neq", "<>"}, {"gt", ">"},
                                                           {"gte", ">="}, {"lt", "<"},   {"lte", "<="}};
    // SQL's "=" never matches null, so null needs its own operator. The argument is limited to
    // three words, each mapped to fixed SQL, and nothing has to be bound.
    if (op == "is") {
      if (arg != "null" && arg != "true" && arg != "false") throw bad_value(c, arg);
      w.sql += " and \"" + c.name + "\"" + (arg == "null" ? " is null" : arg == "true" ? " = 1" : " = 0");
    } else if (auto it = ops.find(op); it != ops.end() && dot != std::string::npos) {
      w.sql += " and \"" + c.name + "\" " + it->second + " ?";
      w.params.push_back(from_text(c, arg));
    } else {
      throw HttpError{400, "PGRST100", "failed to parse filter (" + value + ")"};
    }
  }
  return w;
}

// Builds two sort terms for each requested column, first whether it is null and then its value.
// "updated_at.desc" becomes "updated_at" is not null, "updated_at" desc; the test gives 0 for
// nulls, and 0 sorts first.
std::string order_of(const Table& t, const httplib::Request& req) {
  std::string out;
  if (req.has_param("order")) {
    for (const std::string& term : split_top(req.get_param_value("order"))) {
      const size_t dot = term.find('.');
      const std::string col = term.substr(0, dot);
      t.index(col);
      const std::string rest = dot == std::string::npos ? "asc" : term.substr(dot + 1);
      // Tests the start of the text, so that "desc.nullslast" counts as descending too. Anything
      // else sorts ascending.
      const bool desc = rest.rfind("desc", 0) == 0;
      // As the database does: nulls last going up, first going down, unless asked.
      bool nulls_first = desc;
      if (rest.find("nullsfirst") != std::string::npos) nulls_first = true;
      if (rest.find("nullslast") != std::string::npos) nulls_first = false;
      out += "\"" + col + "\" is " + (nulls_first ? "not null" : "null") + ", \"" + col + "\"" +
             (desc ? " desc" : " asc") + ", ";
    }
  }
  // The rowid settles ties, so rows with equal sort values keep one order and successive pages do
  // not repeat or miss them while the data stands still. It is also the whole order when none is
  // asked for.
  return " order by " + out + "rowid";
}

int64_t number_param(const httplib::Request& req, const char* key, int64_t fallback) {
  if (!req.has_param(key)) return fallback;
  try {
    return std::stoll(req.get_param_value(key));
  } catch (const std::exception&) {
    throw HttpError{400, "PGRST100", std::string("invalid ") + key};
  }
}

// Lists the columns in the order of the table's definition. project() relies on this to find a
// value by its column's index, so a row meant for it must be read with this list.
std::string column_list(const Table& t) {
  std::string out;
  for (const Column& c : t.columns) out += (out.empty() ? "\"" : ", \"") + c.name + "\"";
  return out;
}

// Shapes one fetched row into the JSON object that was asked for, with members in the order of
// `items`. Each embedded relation costs one more query per row.
Json project(Service& s, const Table& t, const Row& r, const std::vector<Item>& items, const Caller& who) {
  Json o = Json::object();
  for (const Item& item : items) {
    if (!item.embedded) {
      const size_t i = t.index(item.column);
      o[item.column] = to_json(r[i], t.columns[i].type);
      continue;
    }
    const Relation& rel = *std::find_if(t.relations.begin(), t.relations.end(),
                                        [&](const Relation& x) { return x.name == item.column; });
    const Table& target = table_named(rel.table);
    std::string cols;
    for (const auto& c : item.inner) cols += (cols.empty() ? "\"" : ", \"") + c + "\"";
    // A page deleted in the cloud no longer joins: its links then show no path.
    auto hit = s.db.row("select " + cols + " from " + target.name + " where id = ? and user_id = ? and deleted_at is null",
                        {std::get<std::string>(r[t.index(rel.key)]), who.user_id});
    if (!hit) {
      o[item.column] = nullptr;
      continue;
    }
    Json inner = Json::object();
    // These values follow the order of the inner selection, not the related table's definition, so
    // the index into the row and the index used for the type differ.
    for (size_t i = 0; i < item.inner.size(); ++i) {
      inner[item.inner[i]] = to_json((*hit)[i], target.columns[target.index(item.inner[i])].type);
    }
    o[item.column] = inner;
  }
  return o;
}

bool wants_object(const httplib::Request& req) {
  return req.get_header_value("Accept").rfind("application/vnd.pgrst.object+json", 0) == 0;
}

// A client that asks for a single object must get exactly one row; none or several are answered
// with 406. Otherwise the answer is an array, which may be empty.
void send_rows(httplib::Response& res, int status, const httplib::Request& req, Json rows) {
  if (wants_object(req)) {
    if (rows.size() != 1) {
      throw HttpError{406, "PGRST116", "Cannot coerce the result to a single JSON object"};
    }
    send_json(res, status, rows[0]);
    return;
  }
  send_json(res, status, rows);
}

void select_rows(Service& s, const std::string& name, const httplib::Request& req, httplib::Response& res) {
  const Caller who = s.authenticate(req);
  const Table& t = table_named(name);
  const auto items = parse_select(t, req.get_param_value("select"));
  Where w = where_of(t, req, who);
  const int64_t offset = number_param(req, "offset", 0);
  // SQLite reads a negative limit as no limit, so -1 lets one statement serve requests with and
  // without a limit.
  const int64_t limit = number_param(req, "limit", -1);
  // Limit and offset are bound last because their marks come after the filter's. They go into a
  // copy, since the count below binds the filter values alone.
  std::vector<Param> params = w.params;
  params.push_back(limit);
  params.push_back(offset);
  const auto rows = s.db.rows("select " + column_list(t) + " from " + t.name + " where " + w.sql + order_of(t, req) +
                                  " limit ? offset ?",
                              params);
  std::string total = "*";
  // Counts with the same conditions but without limit and offset, so the total covers all pages
  // and not just this one.
  if (req.get_header_value("Prefer").find("count=exact") != std::string::npos) {
    total = std::to_string(std::get<int64_t>((*s.db.row("select count(*) from " + t.name + " where " + w.sql, w.params))[0]));
  }
  res.set_header("Content-Range", rows.empty() ? "*/" + total
                                               : std::to_string(offset) + "-" +
                                                     std::to_string(offset + static_cast<int64_t>(rows.size()) - 1) +
                                                     "/" + total);
  Json out = Json::array();
  for (const Row& r : rows) out.push_back(project(s, t, r, items, who));
  send_rows(res, 200, req, out);
}

HttpError row_security(const Table& t) {
  return HttpError{403, "42501", "new row violates row-level security policy for table \"" + t.name + "\""};
}

// The gate for every write, passed before the body is read: an unknown table gives 404, a
// read-only one 403, and the anonymous role is refused even where signed-in users may write.
const Table& writable(const std::string& name, const Caller& who) {
  const Table& t = table_named(name);
  if (!t.writable) throw HttpError{403, "42501", "permission denied for table " + t.name};
  if (!who.signed_in()) throw row_security(t);
  return t;
}

// The written members of one row, checked against the table and the caller.
std::vector<std::pair<std::string, Param>> members(Service& s, const Table& t, const Json& row, const Caller& who,
                                                   const std::string& own_id) {
  // Checks without writing, so a refused row leaves the table as it was. `own_id` is the id of the
  // row being written.
  if (!row.is_object()) throw HttpError{400, "PGRST102", "All object keys must match"};
  std::vector<std::pair<std::string, Param>> out;
  for (const auto& [key, value] : row.items()) {
    const Column& c = t.columns[t.index(key)];
    Param p = from_json(c, value);
    // Sending the owner is allowed if it is the caller; another id or null is refused, so a row
    // cannot be handed to someone else.
    if (key == "user_id" && p != Param{who.user_id}) throw row_security(t);
    for (const auto& u : t.unique) {
      // The row's own id is left out of the search, so an update that sends its present token
      // again does not clash with itself. The search spans all users, since the value must be
      // unique in the whole table.
      if (u == key && s.db.row("select 1 from " + t.name + " where \"" + u + "\" = ? and id <> ?", {p, own_id})) {
        throw HttpError{409, "23505", "duplicate key value violates unique constraint \"" + t.name + "_" + u + "_key\""};
      }
    }
    // The referenced row must belong to the caller as well. Its deleted_at is not looked at, so a
    // link may still be written for a deleted document, although project() then shows null for it.
    // A null key matches no row and is refused.
    for (const Relation& rel : t.relations) {
      if (rel.key == key && !s.db.row("select 1 from " + rel.table + " where id = ? and user_id = ?", {p, who.user_id})) {
        throw HttpError{409, "23503", "insert or update on table \"" + t.name +
                                          "\" violates foreign key constraint \"" + t.name + "_" + key + "_fkey\""};
      }
    }
    out.emplace_back(key, std::move(p));
  }
  return out;
}

// Selects the row by id alone and does not check its owner; both callers have established that the
// row is the caller's. Columns absent from `m` keep their values.
void update_row(Service& s, const Table& t, const std::string& id, const std::vector<std::pair<std::string, Param>>& m) {
  std::string sets;
  std::vector<Param> params;
  for (const auto& [k, v] : m) {
    // An upsert sends the id along, but it already names the row and is not rewritten.
    if (k == "id") continue;
    sets += (sets.empty() ? "\"" : ", \"") + k + "\" = ?";
    params.push_back(v);
  }
  // With nothing but an id there is no column to set, and an empty "set" would be invalid SQL.
  if (sets.empty()) return;
  params.push_back(id);
  s.db.run("update " + t.name + " set " + sets + " where id = ?", params);
}

// Inserts one row, or with `merge` updates the row that has the same id, and gives the id so the
// caller can read the result back.
std::string insert_one(Service& s, const Table& t, const Json& row, const Caller& who, bool merge) {
  const std::string id = row.contains("id") && row["id"].is_string() ? row["id"].get<std::string>() : random_uuid();
  auto m = members(s, t, row, who, id);
  // Looks for the id among all users' rows. One that belongs to someone else is refused even when
  // merging, which keeps an upsert from overwriting it.
  if (auto owner = s.db.row("select user_id from " + t.name + " where id = ?", {id})) {
    if (std::get<std::string>((*owner)[0]) != who.user_id) throw row_security(t);
    if (!merge) throw HttpError{409, "23505", "duplicate key value violates unique constraint \"" + t.name + "_pkey\""};
    update_row(s, t, id, m);
    return id;
  }
  // Reached for new rows only, so an upsert of an existing row may leave out required columns.
  // Columns neither given, required nor filled below are left out of the statement.
  for (const Column& c : t.columns) {
    const bool given = std::any_of(m.begin(), m.end(), [&](const auto& kv) { return kv.first == c.name; });
    if (!given && c.required) {
      throw HttpError{400, "23502", "null value in column \"" + c.name + "\" of relation \"" + t.name +
                                        "\" violates not-null constraint"};
    }
    if (given) continue;
    if (c.name == "id") m.emplace_back("id", id);
    else if (c.name == "user_id") m.emplace_back("user_id", who.user_id);
    else if (c.name == "created_at") m.emplace_back("created_at", s.next_time());
    else if (c.name == "include_children") m.emplace_back(c.name, int64_t{1});
    else if (c.name == "allow_copy") m.emplace_back(c.name, int64_t{0});
  }
  std::string cols, marks;
  std::vector<Param> params;
  // Names, marks and values grow in the same pass and so stay aligned: two members give two quoted
  // names, "?, ?" and two parameters.
  for (const auto& [k, v] : m) {
    cols += (cols.empty() ? "\"" : ", \"") + k + "\"";
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(v);
  }
  s.db.run("insert into " + t.name + " (" + cols + ") values (" + marks + ")", params);
  return id;
}

// Without "return=representation" the body stays empty, with 201 after an insert and 204 after an
// update. With it, rows are read again by id, so the answer includes the values filled in by
// insert_one().
void answer_written(Service& s, const Table& t, const httplib::Request& req, httplib::Response& res,
                    const std::vector<std::string>& ids, const Caller& who, int status) {
  if (req.get_header_value("Prefer").find("return=representation") == std::string::npos) {
    res.status = status == 201 ? 201 : 204;
    return;
  }
  const auto items = parse_select(t, req.get_param_value("select"));
  Json out = Json::array();
  for (const auto& id : ids) {
    auto r = s.db.row("select " + column_list(t) + " from " + t.name + " where id = ?", {id});
    if (r) out.push_back(project(s, t, *r, items, who));
  }
  send_rows(res, status, req, out);
}

void insert(Service& s, const std::string& name, const httplib::Request& req, httplib::Response& res) {
  const Caller who = s.authenticate(req);
  const Table& t = writable(name, who);
  const std::string prefer = req.get_header_value("Prefer");
  const bool merge = prefer.find("resolution=merge-duplicates") != std::string::npos;
  // insert_one() matches existing rows by id alone, so merging on another column is refused
  // instead of being treated as a merge on id.
  if (merge && req.has_param("on_conflict") && req.get_param_value("on_conflict") != "id") {
    throw HttpError{400, "42P10", "there is no unique or exclusion constraint matching the ON CONFLICT specification"};
  }
  Json body = parse_body(req);
  // A single object is handled as a list of one, and from here both forms take the same path.
  if (!body.is_array()) body = Json::array({body});
  std::vector<std::string> ids;
  // Rows are written one after another, so a later row is checked against the earlier ones: two
  // new links with the same token in one request end in a duplicate error.
  for (const Json& row : body) ids.push_back(insert_one(s, t, row, who, merge));
  answer_written(s, t, req, res, ids, who, 201);
}

void update(Service& s, const std::string& name, const httplib::Request& req, httplib::Response& res) {
  const Caller who = s.authenticate(req);
  const Table& t = writable(name, who);
  const Json body = parse_body(req);
  if (body.contains("id")) throw HttpError{400, "42501", "the id of a row cannot change"};
  Where w = where_of(t, req, who);
  // The ids are collected before anything is written. An update may change a column it filters on,
  // such as setting revoked_at where it is null, and the same filter would then no longer find the
  // rows for the answer.
  std::vector<std::string> ids;
  for (const Row& r : s.db.rows("select id from " + t.name + " where " + w.sql, w.params)) {
    ids.push_back(std::get<std::string>(r[0]));
  }
  // The body is checked anew for each row because the uniqueness test depends on that row's id. If
  // no row matched, nothing is checked or written and the list of ids stays empty.
  for (const auto& id : ids) update_row(s, t, id, members(s, t, body, who, id));
  answer_written(s, t, req, res, ids, who, 200);
}

}  // namespace

void add_table_routes(httplib::Server& server, Service& s) {
  // The captured name is still free text; table_named() turns it into a known table or a 404
  // before it reaches any SQL.
  const std::string pattern = R"(/rest/v1/([a-z_]+))";
  server.Get(pattern, guarded(s, [&s](auto& req, auto& res) { select_rows(s, req.matches[1], req, res); }));
  server.Post(pattern, guarded(s, [&s](auto& req, auto& res) { insert(s, req.matches[1], req, res); }));
  server.Patch(pattern, guarded(s, [&s](auto& req, auto& res) { update(s, req.matches[1], req, res); }));
}

}  // namespace standin
