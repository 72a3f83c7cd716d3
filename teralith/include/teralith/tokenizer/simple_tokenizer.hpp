// Tokens are the maximal runs of alphanumeric characters: ASCII letters and digits, and
// non-ASCII characters that are Alphabetic or of category Nd, Nl or No. Everything else
// separates ('_', '-', apostrophes, punctuation, symbols). Scripts are not told apart, so
// Latin letters, CJK characters and digits written together form one token. Positions
// count tokens from 0. Bytes that are not valid UTF-8 separate.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith/tokenizer/char_run_token_stream.hpp"
#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

// The character class above.
bool is_alphanumeric(char32_t c);

class SimpleTokenStream final : public CharRunTokenStream {
 public:
  SimpleTokenStream(std::string_view text, Token& token)
      : CharRunTokenStream(text, token, is_alphanumeric, ascii_classes()) {}

 private:
  static const AsciiClasses& ascii_classes();
};

class SimpleTokenizer {
 public:
  // The stream borrows this tokenizer's token and `text`.
  SimpleTokenStream token_stream(std::string_view text);

 private:
  Token token_;
};

}  // namespace teralith
