#include "fs/search/wiki_search.hpp"

#include "base/unicode_text.hpp"
#include "fs/search/engine_error.hpp"
#include "fs/search/jieba_analyzer.hpp"
#include "fs/search/snippet_window.hpp"
#include "fs/search/wiki_index.hpp"
#include "teralith/collector/top_docs.hpp"
#include "teralith/query/query.hpp"
#include "teralith/query/query_parser.hpp"
#include "teralith/query/snippet.hpp"
#include "teralith/reader/search.hpp"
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

// The index's own analyzer; a plain split into runs of letters and digits should "jieba"
// ever be missing from the registry (every open registers it).
teralith::TextAnalyzer query_analyzer(const teralith::Index& index) {
  if (auto jieba = index.tokenizers().get(kJiebaAnalyzerName)) return std::move(*jieba);
  return teralith::TextAnalyzer(teralith::SimpleTokenizer{});
}

std::string first_text(const teralith::CompactDoc& doc, teralith::Field field) {
  const auto value = doc.get_first(field);
  const auto text = value ? value->as_str() : std::nullopt;
  return text ? std::string(*text) : std::string();
}

// Every stored text value of the body, each after one space, trimmed: the page's text, of
// which the snippet is cut from the first kSnippetSourceBytes. The schema stores one value,
// which is then read in place; more are joined into `joined`.
std::string_view body_text(const teralith::CompactDoc& doc, teralith::Field body, std::string& joined) {
  std::vector<std::string_view> values;
  for (size_t i = 0; i < doc.num_field_values(); ++i) {
    const auto [field, value] = doc.field_value(i);
    if (field != body) continue;
    if (const auto text = value.as_str()) values.push_back(*text);
  }
  std::string_view text = values.size() == 1 ? values.front() : std::string_view();
  if (values.size() > 1) {
    for (const auto value : values) {
      joined += ' ';
      joined += value;
    }
    text = joined;
  }
  return unicode::cut(unicode::trim_white_space(text), kSnippetSourceBytes, kSnippetSourceBytes);
}

Result<std::vector<SearchResult>> search_open_index(const IndexState& state, std::string_view query) {
  const auto searcher = state.reader.searcher();
  const auto parsed = parse_wiki_query(state, query);
  if (!parsed) return std::vector<SearchResult>{};
  const teralith::Query& parsed_query = *parsed;
  const auto hits = teralith::search(searcher, parsed_query, teralith::TopDocs::with_limit(kMaxHits));
  if (!hits) return std::unexpected(engine_error(hits.error()));
  auto generator = teralith::SnippetGenerator::create(searcher, parsed_query, state.fields.body);
  if (!generator) return std::unexpected(engine_error(generator.error()));
  generator->set_max_num_chars(kSnippetBytes);

  std::vector<SearchResult> results;
  results.reserve(hits->size());
  for (const auto& hit : *hits) {
    const auto doc = searcher.doc(hit.doc);
    if (!doc) return std::unexpected(engine_error(doc.error()));
    std::string joined;
    const std::string_view body = body_text(*doc, state.fields.body, joined);
    results.push_back(SearchResult{.path = first_text(*doc, state.fields.path),
                                   .name = first_text(*doc, state.fields.name),
                                   .relative_path = first_text(*doc, state.fields.relative_path),
                                   .snippet = windowed_snippet(*generator, body).to_html(),
                                   .score = hit.score});
  }
  return results;
}

}  // namespace

std::unique_ptr<teralith::Query> parse_wiki_query(const IndexState& state, std::string_view query) {
  auto analyzer = query_analyzer(state.index);
  const auto words = query_words(analyzer, query);
  if (words.empty()) return nullptr;
  const auto parser = teralith::QueryParser::for_index(state.index, {state.fields.name, state.fields.body});
  auto parsed = parser.parse_query(words);
  // A query the language rejects finds nothing; the web interface cannot tell it apart.
  return parsed ? std::move(*parsed) : nullptr;
}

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
  IndexStateReader reading;  // held until the list is complete
  const IndexState* state = reading.state();
  if (!state) return fail("the wiki index is not open");  // never: states are only replaced
  return search_open_index(*state, query);
}

}  // namespace fw::fs::search
