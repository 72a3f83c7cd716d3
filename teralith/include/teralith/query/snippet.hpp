// Snippets: the short piece of a hit's text shown under it, with the query's words in
// bold. A SnippetGenerator is made once per search from the query's words in one text
// field (each weighted by its rarity); for every hit it cuts the text into pieces of at
// most `max_fragment_bytes` bytes along token boundaries, keeps the piece whose words
// weigh most and returns it as a Snippet, which renders as HTML carrying nothing but the
// "<b>" marks and escaped text.
//
// Thread safety: a generator serves one thread at a time (it runs its analyzer); copy it
// for another. Snippets are plain values.

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/tokenizer/text_analyzer.hpp"

namespace teralith {

class Query;
class Searcher;

// A byte range [start, end).
struct HighlightRange {
  size_t start = 0;
  size_t end = 0;
  friend auto operator<=>(const HighlightRange&, const HighlightRange&) = default;
};

// Sorted, duplicates removed, overlapping ranges merged; ranges that only touch stay apart.
std::vector<HighlightRange> collapse_overlapped_ranges(std::vector<HighlightRange> ranges);

// The five characters that matter in HTML text and attributes, escaped.
void append_html_escaped(std::string_view text, std::string& out);

class Snippet {
 public:
  // The empty snippet: no fragment, no ranges, no marks.
  Snippet() = default;
  Snippet(std::string fragment, std::vector<HighlightRange> highlighted)
      : fragment_(std::move(fragment)), highlighted_(std::move(highlighted)), prefix_("<b>"), postfix_("</b>") {}

  std::string to_html() const;
  const std::string& fragment() const { return fragment_; }
  // Relative to the fragment's start, in the order found.
  const std::vector<HighlightRange>& highlighted() const { return highlighted_; }
  bool is_empty() const { return fragment_.empty() && highlighted_.empty(); }

 private:
  std::string fragment_;
  std::vector<HighlightRange> highlighted_;
  std::string prefix_;
  std::string postfix_;
};

class SnippetGenerator {
 public:
  static constexpr uint64_t DEFAULT_MAX_FRAGMENT_BYTES = 150;

  // The query's words in `field`, each weighted 1 / (document frequency + 1); errors of
  // the document-frequency look-up and of finding the field's analyzer are returned.
  static Result<SnippetGenerator> create(const Searcher& searcher, const Query& query, Field field);

  // `terms_text` maps each word (as the analyzer writes it) to its weight.
  SnippetGenerator(TextAnalyzer tokenizer, std::map<std::string, float> terms_text, Field field)
      : tokenizer_(std::move(tokenizer)), terms_text_(std::move(terms_text)), field_(field) {}

  // The best piece of `text`, or the empty snippet when no word of the query occurs.
  Snippet snippet(std::string_view text);

  void set_max_num_chars(uint64_t max_fragment_bytes) { max_fragment_bytes_ = max_fragment_bytes; }
  const std::map<std::string, float>& terms_text() const { return terms_text_; }
  Field field() const { return field_; }

 private:
  TextAnalyzer tokenizer_;
  std::map<std::string, float> terms_text_;
  uint64_t max_fragment_bytes_ = DEFAULT_MAX_FRAGMENT_BYTES;
  Field field_;
};

}  // namespace teralith
