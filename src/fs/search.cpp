// Until the engine is wired in, the index is never open: page updates and removals do
// nothing (as they do whenever no index is open) and searches say that they cannot run.
#include "fs/search.hpp"

#include <atomic>

namespace fw::fs::search {

namespace {
std::atomic<bool> g_index_ready{false};
}  // namespace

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
