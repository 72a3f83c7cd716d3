// Until the engine is wired in, the index is never open: page updates and removals do
// nothing (as they do whenever no index is open) and searches say that they cannot run.
#include "fs/search.hpp"

#include <atomic>

namespace fw::fs::search {

namespace {
std::atomic<bool> g_index_ready{false};
}  // namespace

strict_json::Value to_json(const SearchResult& r) {
  strict_json::Value o = strict_json::Value::object();
  o.set("path", strict_json::Value(r.path));
  o.set("name", strict_json::Value(r.name));
  o.set("relative_path", strict_json::Value(r.relative_path));
  o.set("snippet", strict_json::Value(r.snippet));
  o.set("score", strict_json::Value::number(r.score));
  return o;
}

bool index_ready() { return g_index_ready.load(std::memory_order_acquire); }

Result<void> upsert_page(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&) {
  return {};
}

Result<void> remove_from_index(const std::string&) { return {}; }

Result<void> rebuild_index(const std::string&) { return fail("full-text search is not available in this build"); }

Result<std::vector<SearchResult>> grep_wiki(const std::string&, const std::string& query) {
  if (query.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::vector<SearchResult>{};
  return fail("full-text search is not available in this build");
}

}  // namespace fw::fs::search
