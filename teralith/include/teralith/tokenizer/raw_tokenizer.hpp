// The whole text is one token (position 0), even when the text is empty.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

class RawTokenStream final : public TokenStream {
 public:
  explicit RawTokenStream(Token& token) : token_(&token) {}
  bool advance() override {
    const bool result = has_token_;
    has_token_ = false;
    return result;
  }
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 private:
  Token* token_;
  bool has_token_ = true;
};

class RawTokenizer {
 public:
  RawTokenStream token_stream(std::string_view text);

 private:
  Token token_;
};

}  // namespace teralith
