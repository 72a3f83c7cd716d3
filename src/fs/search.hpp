// The wiki's full-text index as the file store, the commands and the assistant use it.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace fw::fs::search {

struct SearchResult {
  std::string path;
  std::string name;
  std::string relative_path;
  std::string snippet;  // HTML: escaped text, matched terms in <b>…</b>
  float score = 0;
};

// True once a full rebuild has finished (or found that it cannot take the index writer).
// Never goes back to false.
bool index_ready();

// Replaces the page's document in the index. With no index open it first tries to open one
// under `wiki_dir`; with no index or no writer it does nothing and succeeds.
Result<void> upsert_page(const std::string& wiki_dir, const std::string& page_path, const std::string& name,
                         const std::string& relative_path, const std::string& body);

// Removes every document of the page. With no index or no writer it does nothing and succeeds.
Result<void> remove_from_index(const std::string& page_path);

// Rebuilds the whole index from the pages under `wiki_dir`.
Result<void> rebuild_index(const std::string& wiki_dir);

// Ranked hits for the query (at most 50); an empty or blank query gives none.
Result<std::vector<SearchResult>> grep_wiki(const std::string& wiki_dir, const std::string& query);

}  // namespace fw::fs::search
