#include "fs/search/snippet_window.hpp"

#include <algorithm>
#include <string>

#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace {

// How far a window's ends move to fall between words rather than inside one.
constexpr size_t kWordSlack = 64;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Only ASCII letters change, so every offset in the copy is the same offset in the text.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

size_t first_occurrence(std::string_view lowered, const std::map<std::string, float>& words, size_t from) {
  size_t first = std::string_view::npos;
  for (const auto& [word, weight] : words) {
    if (word.empty()) continue;
    first = std::min(first, lowered.find(word, from));
  }
  return first;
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

}  // namespace

teralith::Snippet windowed_snippet(teralith::SnippetGenerator& generator, std::string_view text) {
  if (text.size() <= kSnippetWindowBytes) return generator.snippet(text);
  const std::string lowered = ascii_lowered(text);
  size_t at = first_occurrence(lowered, generator.terms_text(), 0);
  // A word whose case differs beyond ASCII is not found by the plain search: the page's
  // beginning then stands for the page.
  if (at == std::string_view::npos) return generator.snippet(text.substr(0, window_end(text, kSnippetWindowBytes)));
  // A place may lie inside a longer word that the analyzer does not cut there; the next
  // window after it is tried then.
  while (at != std::string_view::npos) {
    const size_t start = at > kSnippetWindowBytes / 4 ? window_start(text, at - kSnippetWindowBytes / 4) : 0;
    const size_t end = window_end(text, start + kSnippetWindowBytes);
    auto snippet = generator.snippet(text.substr(start, end - start));
    if (!snippet.is_empty() || end >= text.size()) return snippet;
    at = first_occurrence(lowered, generator.terms_text(), end);
  }
  return teralith::Snippet();
}

}  // namespace fw::fs::search
