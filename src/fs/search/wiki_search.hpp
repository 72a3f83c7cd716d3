// The wiki search: a free-text query over the wiki index, answered with at most 50 ranked
// pages, each with an HTML snippet of its body.
//
// The text the user types is not handed to the query language as typed: the index's own
// analyzer cuts it into words, only the words holding a letter or digit stay, and those,
// lower-cased and joined by single spaces, are what the query parser reads.
//
// Thread safety: any number of searches may run at once, beside a rebuild.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"

namespace teralith {
class Query;
}

namespace fw::fs::search {

struct IndexState;

inline constexpr size_t kMaxHits = 50;
// Measured in the analyzer's offsets, which are bytes: some 50 Chinese characters.
inline constexpr size_t kSnippetBytes = 150;
// The snippet of a longer page comes from its first this many bytes: cutting a page into
// words takes about a second for 10 MB, and the search waits for every snippet.
inline constexpr size_t kSnippetSourceBytes = 1 << 20;

struct SearchResult {
  std::string path;
  std::string name;
  std::string relative_path;
  std::string snippet;  // HTML: escaped text, matched words in <b>…</b>; "" when none occurs
  float score = 0;
};

// The query text the parser reads: the analyzer's tokens of `query` that hold a letter or
// digit, in token order (duplicates and overlapping words kept), joined by " ". Nothing is
// escaped. Empty when no token holds one.
std::string query_words(teralith::TextAnalyzer& analyzer, std::string_view query);

// The query the search runs for the typed `query` over the pages' names and bodies: null
// when no word holds a letter or digit, or when the query language rejects the words.
std::unique_ptr<teralith::Query> parse_wiki_query(const IndexState& state, std::string_view query);

// Ranked hits for `query`, best first. An empty or blank query gives none without touching
// the index; with no index open the index of `wiki_dir` is rebuilt first.
Result<std::vector<SearchResult>> grep_wiki(const std::string& wiki_dir, const std::string& query);

}  // namespace fw::fs::search
