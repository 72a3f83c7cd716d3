// Tokens are the maximal runs of alphanumeric characters: ASCII letters and digits, and
// non-ASCII characters that are Alphabetic or of category Nd, Nl or No. Everything else
// separates ('_', '-', apostrophes, punctuation, symbols). Scripts are not told apart, so
// Latin letters, CJK characters and digits written together form one token. Positions
// count tokens from 0. Bytes that are not valid UTF-8 separate.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith_tokenizer_api/tokenizer.hpp"

namespace teralith {

class SimpleTokenStream final : public TokenStream {
 public:
  SimpleTokenStream(std::string_view text, Token& token) : text_(text), token_(&token) {}
  bool advance() override;
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 private:
  std::string_view text_;
  size_t cursor_ = 0;
  Token* token_;
};

class SimpleTokenizer {
 public:
  // The stream borrows this tokenizer's token and `text`.
  SimpleTokenStream token_stream(std::string_view text);

 private:
  Token token_;
};

// The character class above, exposed for analyzers that want the same notion.
bool is_alphanumeric(char32_t c);

}  // namespace teralith
