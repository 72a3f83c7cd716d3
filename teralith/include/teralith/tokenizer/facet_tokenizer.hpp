// Tokenizes one facet in its encoded form (segments joined by 0x00) into the root (empty
// text) and then every prefix of the facet: /a/b/c gives "", "a", "a\0b", "a\0b\0c".
// All tokens have offsets 0, position 0 and position length 1; only the text grows.
//
// Thread safety: one stream at a time per tokenizer; copies are independent.

#pragma once

#include <string_view>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

class FacetTokenStream final : public TokenStream {
 public:
  FacetTokenStream(std::string_view encoded, Token& token) : text_(encoded), token_(&token) {}
  bool advance() override;
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 private:
  enum class State { RootNotGiven, GivenUpTo, Finished };
  std::string_view text_;
  State state_ = State::RootNotGiven;
  size_t given_up_to_ = 0;
  Token* token_;
};

class FacetTokenizer {
 public:
  FacetTokenStream token_stream(std::string_view encoded_facet);

 private:
  Token token_;
};

}  // namespace teralith
