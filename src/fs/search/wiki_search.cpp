#include "fs/search/wiki_search.hpp"

#include "base/unicode_text.hpp"
#include "fs/search/wiki_index.hpp"
#include "teralith/tokenizer/simple_tokenizer.hpp"
#include "teralith_common/try.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace {

bool holds_letter_or_digit(std::string_view word) {
  for (size_t i = 0; i < word.size();) {
    const auto d = utf8::decode(word, i);
    if (d.code_point != utf8::kInvalid && teralith::is_alphanumeric(d.code_point)) return true;
    i += d.length;
  }
  return false;
}

}  // namespace

std::string query_words(teralith::TextAnalyzer& analyzer, std::string_view query) {
  std::string out;
  auto stream = analyzer.token_stream(query);
  while (stream.advance()) {
    const auto& word = stream.token().text;
    if (!holds_letter_or_digit(word)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

Result<std::vector<SearchResult>> grep_wiki(const std::string& wiki_dir, const std::string& query) {
  if (unicode::trim_white_space(query).empty()) return std::vector<SearchResult>{};
  if (!index_open()) FW_TRY(rebuild_index(wiki_dir));
  return fail("full-text search is not available in this build");
}

}  // namespace fw::fs::search
