/*
 * Picks the piece of a text that best matches a query's terms in one field and renders it as HTML
 * with the matches marked. create gathers the terms with a weight for each, snippet tokenizes the
 * text once, cuts it into fragments at token borders and keeps the best, and to_html escapes and
 * marks the result. Offsets count bytes throughout.
 */
#include "teralith/query/snippet.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "teralith/query/query.hpp"
#include "teralith/reader/searcher.hpp"
#include "teralith/tokenizer/lower_caser.hpp"
#include "teralith_common/try.hpp"
#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// Offsets and highlighted ranges refer to the full text; snippet makes them relative to the
// fragment once the winner is known.
struct FragmentCandidate {
  float score = 0.0f;
  size_t start_offset = 0;
  size_t stop_offset = 0;
  std::vector<HighlightRange> highlighted;

  explicit FragmentCandidate(size_t start) : start_offset(start), stop_offset(start) {}
};

// The highest score wins; equal scores (and scores that do not compare) go to the earlier
// fragment, so only a strictly better one replaces the current choice.
const FragmentCandidate* best_fragment(const std::vector<FragmentCandidate>& fragments) {
  // Stays null for an empty list, which snippet turns into an empty Snippet.
  const FragmentCandidate* best = nullptr;
  for (const auto& f : fragments) {
    if (best == nullptr || f.score > best->score) best = &f;
  }
  return best;
}

}  // namespace

// Once sorted, a range can overlap only the last one kept. The ranges 0-5, 3-8 and 8-10 give 0-8
// and 8-10: touching ranges stay separate because the test is strict.
std::vector<HighlightRange> collapse_overlapped_ranges(std::vector<HighlightRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  std::vector<HighlightRange> out;
  for (const auto& r : ranges) {
    if (!out.empty() && r.start < out.back().end) {
      // The maximum matters for nested ranges: 2-4 inside 0-9 must not shorten it.
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Going byte by byte leaves UTF-8 intact, since the bytes of multi-byte characters never equal an
// ASCII character.
void append_html_escaped(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#x27;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string Snippet::to_html() const {
  std::string html;
  const std::string_view fragment = fragment_;
  size_t pos = 0;
  for (const auto& r : collapse_overlapped_ranges(highlighted_)) {
    // Ranges come from the analyzer's offsets inside the fragment; clamping only guards
    // against an analyzer that breaks that promise.
    const size_t start = std::clamp(r.start, pos, fragment.size());
    const size_t end = std::clamp(r.end, start, fragment.size());
    append_html_escaped(fragment.substr(pos, start - pos), html);
    // The prefix and postfix go in unescaped so that they can be markup; the fragment's text is
    // escaped.
    html += prefix_;
    append_html_escaped(fragment.substr(start, end - start), html);
    html += postfix_;
    pos = end;
  }
  append_html_escaped(fragment.substr(pos), html);
  return html;
}

Result<SnippetGenerator> SnippetGenerator::create(const Searcher& searcher, const Query& query, Field field) {
  // The set drops repeated terms, so each document frequency is looked up once.
  std::set<Term> terms;
  query.query_terms([&](const Term& term, bool /*needs_positions*/) {
    if (term.field() == field) terms.insert(term);
  });
  std::map<std::string, float> terms_text;
  for (const Term& term : terms) {
    if (term.typ() != TermType::Str) continue;
    const auto bytes = term.serialized_value_bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!utf8::is_valid(text)) continue;
    const uint64_t doc_freq = FW_TRY(searcher.doc_freq(term));
    // Terms found in no document are left out. A term in 1 document weighs 0.5, one in 9 documents
    // 0.1.
    if (doc_freq == 0) continue;
    // Rarer words weigh more.
    terms_text.emplace(std::string(text), 1.0f / (static_cast<float>(doc_freq) + 1.0f));
  }
  TextAnalyzer tokenizer = FW_TRY(searcher.index().tokenizer_for_field(field));
  return SnippetGenerator(std::move(tokenizer), std::move(terms_text), field);
}

Snippet SnippetGenerator::snippet(std::string_view text) {
  std::vector<FragmentCandidate> fragments;
  FragmentCandidate candidate(0);
  std::string lowered;
  std::string buffer;
  auto stream = tokenizer_.token_stream(text);
  stream.process([&](const Token& token) {
    // A token that would stretch the fragment past the limit starts a new one. With a limit of 10
    // and tokens at 0-4, 5-9 and 10-14, the third opens a fragment at 10. A single token longer
    // than the limit still gets a fragment, so the limit can be exceeded.
    if (token.offset_to - candidate.start_offset > max_fragment_bytes_) {
      if (candidate.score > 0.0f) fragments.push_back(std::move(candidate));
      candidate = FragmentCandidate(token.offset_from);
    }
    candidate.stop_offset = token.offset_to;
    lowered = token.text;
    lowercase_in_place(lowered, buffer);
    if (const auto it = terms_text_.find(lowered); it != terms_text_.end()) {
      // Each occurrence adds its weight again, so repeated matches raise a fragment's score.
      candidate.score += it->second;
      candidate.highlighted.push_back({token.offset_from, token.offset_to});
    }
  });
  // The callback closes a fragment only when a later token overflows it, so the last one is added
  // here.
  if (candidate.score > 0.0f) fragments.push_back(std::move(candidate));

  const FragmentCandidate* best = best_fragment(fragments);
  if (best == nullptr) return Snippet();
  std::vector<HighlightRange> ranges;
  ranges.reserve(best->highlighted.size());
  // For a fragment starting at 100, a match at 104-109 becomes 4-9.
  for (const auto& r : best->highlighted) ranges.push_back({r.start - best->start_offset, r.end - best->start_offset});
  return Snippet(std::string(text.substr(best->start_offset, best->stop_offset - best->start_offset)),
                 std::move(ranges));
}

}  // namespace teralith
