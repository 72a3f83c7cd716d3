// Tokens are the maximal runs of characters other than the five ASCII white-space
// characters (space, tab, line feed, form feed, carriage return). Vertical tab, no-break
// space, the ideographic space and everything else belong to tokens. Positions count
// tokens from 0. No case folding.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith_tokenizer_api/tokenizer.hpp"

namespace teralith {

class WhitespaceTokenStream final : public TokenStream {
 public:
  WhitespaceTokenStream(std::string_view text, Token& token) : text_(text), token_(&token) {}
  bool advance() override;
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 private:
  std::string_view text_;
  size_t cursor_ = 0;
  Token* token_;
};

class WhitespaceTokenizer {
 public:
  WhitespaceTokenStream token_stream(std::string_view text);

 private:
  Token token_;
};

}  // namespace teralith
