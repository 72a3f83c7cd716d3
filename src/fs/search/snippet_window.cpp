#include "fs/search/snippet_window.hpp"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/search/wiki_search.hpp"

#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace {

// How far a window's ends move to fall between words rather than inside one.
constexpr size_t kWordSlack = 64;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Only ASCII letters change, so every offset in the copy is the same offset in the text.
// The copy goes into one buffer per thread, reused from hit to hit: a page can be a
// megabyte, and a fresh one each time costs more in page faults than the lowering itself.
// The loop has no branch, so the compiler turns it into vector code.
std::string_view ascii_lowered(std::string_view text) {
  thread_local std::string buffer;
  buffer.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* out = reinterpret_cast<unsigned char*>(buffer.data());
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<unsigned char>(in[i] + (static_cast<unsigned char>(in[i] - 'A') < 26 ? 'a' - 'A' : 0));
  return buffer;
}

// The libc search skips ahead by more than one byte where the word's first byte is common;
// the plain find stops at each such byte.
size_t find_word(std::string_view text, std::string_view word, size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* at = memmem(text.data() + from, text.size() - from, word.data(), word.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

size_t first_occurrence(std::string_view lowered, const std::map<std::string, float>& words, size_t from) {
  size_t first = std::string_view::npos;
  for (const auto& [word, weight] : words) {
    if (word.empty()) continue;
    first = std::min(first, find_word(lowered, word, from));
  }
  return first;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the word found at `at` stands on its own: a word of ASCII letters and digits is
// one token only between characters that are neither.
bool stands_alone(std::string_view lowered, std::string_view word, size_t at) {
  if (!std::ranges::all_of(word, is_ascii_alnum)) return true;
  const size_t end = at + word.size();
  return (at == 0 || !is_ascii_alnum(lowered[at - 1])) && (end >= lowered.size() || !is_ascii_alnum(lowered[end]));
}

struct Occurrence {
  size_t at;
  float weight;
};

std::vector<Occurrence> occurrences(std::string_view lowered, const std::map<std::string, float>& words) {
  std::vector<Occurrence> found;
  for (const auto& [word, weight] : words) {
    if (word.empty()) continue;
    for (size_t at = find_word(lowered, word, 0); at != std::string_view::npos; at = find_word(lowered, word, at + 1))
      if (stands_alone(lowered, word, at)) found.push_back({at, weight});
  }
  std::ranges::sort(found, {}, &Occurrence::at);
  return found;
}

// Where the query's words weigh most within one fragment's length: the earliest such place.
size_t densest_place(const std::vector<Occurrence>& found) {
  size_t best = 0;
  float best_weight = -1;
  float weight = 0;
  for (size_t first = 0, last = 0; first < found.size(); ++first) {
    for (; last < found.size() && found[last].at < found[first].at + kSnippetBytes; ++last)
      weight += found[last].weight;
    if (weight > best_weight) {
      best_weight = weight;
      best = found[first].at;
    }
    weight -= found[first].weight;
  }
  return best;
}

// Backward to just after a space near `at`, else to the start of the character at `at`.
size_t window_start(std::string_view text, size_t at) {
  for (size_t i = at; i > 0 && at - i < kWordSlack; --i)
    if (is_space(text[i - 1])) return i;
  while (at > 0 && utf8::is_continuation(text[at])) --at;
  return at;
}

// Forward to just after a space near `at`, else back to the start of the character at `at`.
size_t window_end(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  for (size_t i = at; i < text.size() && i - at < kWordSlack; ++i)
    if (is_space(text[i])) return i + 1;
  while (at > 0 && utf8::is_continuation(text[at])) --at;
  return at;
}

// Windows of kSnippetWindowBytes from the place `at` onwards, each starting a quarter
// window before the next place a query word occurs, until one holds a word the analyzer
// reads.
teralith::Snippet wide_windows(teralith::SnippetGenerator& generator, std::string_view text,
                               std::string_view lowered, size_t at) {
  while (at != std::string_view::npos) {
    const size_t from = at > kSnippetWindowBytes / 4 ? window_start(text, at - kSnippetWindowBytes / 4) : 0;
    const size_t end = window_end(text, from + kSnippetWindowBytes);
    auto snippet = generator.snippet(text.substr(from, end - from));
    if (!snippet.is_empty() || end >= text.size()) return snippet;
    at = first_occurrence(lowered, generator.terms_text(), end);
  }
  return teralith::Snippet();
}

}  // namespace

teralith::Snippet windowed_snippet(teralith::SnippetGenerator& generator, std::string_view text) {
  if (text.size() <= kClusterWindowBytes) return generator.snippet(text);
  const std::string_view lowered = ascii_lowered(text);
  const auto& terms = generator.terms_text();
  const auto found = occurrences(lowered, terms);
  if (found.empty()) {
    const size_t first = first_occurrence(lowered, terms, 0);
    if (first != std::string_view::npos) return wide_windows(generator, text, lowered, first);
    // Between ASCII words and ASCII text the plain search misses nothing the analyzer finds.
    if (utf8::is_ascii(text) && std::ranges::all_of(terms, [](const auto& t) { return utf8::is_ascii(t.first); }))
      return teralith::Snippet();
    // A word whose case differs beyond ASCII is not found by the plain search: the page's
    // beginning then stands for the page.
    return generator.snippet(text.substr(0, window_end(text, kSnippetWindowBytes)));
  }
  const size_t densest = densest_place(found);
  const size_t start = densest > kClusterLeadBytes ? window_start(text, densest - kClusterLeadBytes) : 0;
  auto snippet = generator.snippet(text.substr(start, window_end(text, start + kClusterWindowBytes) - start));
  if (!snippet.is_empty()) return snippet;
  // The analyzer cut the text there otherwise than the plain search read it.
  return wide_windows(generator, text, lowered, found.front().at);
}

}  // namespace fw::fs::search
