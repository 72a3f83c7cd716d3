/*
 * Splits text at five ASCII whitespace characters, keeping punctuation inside tokens.
 */
#include "teralith/tokenizer/whitespace_tokenizer.hpp"

namespace teralith {

// Vertical tab and non-ASCII spaces such as U+00A0 are not listed, so they count as token
// characters.
bool is_not_ascii_whitespace(char32_t c) { return !(c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'); }

const CharRunTokenStream::AsciiClasses& WhitespaceTokenStream::ascii_classes() {
  static const AsciiClasses classes = AsciiClasses::of(is_not_ascii_whitespace);
  return classes;
}

WhitespaceTokenStream WhitespaceTokenizer::token_stream(std::string_view text) {
  token_.reset();
  return WhitespaceTokenStream(text, token_);
}

}  // namespace teralith
