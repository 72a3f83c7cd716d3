// Tokens are the maximal runs of characters other than the five ASCII white-space
// characters (space, tab, line feed, form feed, carriage return). Vertical tab, no-break
// space, the ideographic space and everything else belong to tokens. Positions count
// tokens from 0. No case folding.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith/tokenizer/char_run_token_stream.hpp"
#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

// Not one of the five ASCII white-space characters.
bool is_not_ascii_whitespace(char32_t c);

class WhitespaceTokenStream final : public CharRunTokenStream {
 public:
  WhitespaceTokenStream(std::string_view text, Token& token)
      : CharRunTokenStream(text, token, is_not_ascii_whitespace, ascii_classes()) {}

 private:
  static const AsciiClasses& ascii_classes();
};

class WhitespaceTokenizer {
 public:
  WhitespaceTokenStream token_stream(std::string_view text);

 private:
  Token token_;
};

}  // namespace teralith
