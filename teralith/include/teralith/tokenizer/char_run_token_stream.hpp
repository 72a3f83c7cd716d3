// The stream of tokenizers whose tokens are the maximal runs of one class of characters:
// each advance skips characters outside the class and makes the next run the token
// (byte offsets into the text, position counted from 0).
//
// Thread safety: used by one thread at a time; borrows the text and the token.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

class CharRunTokenStream : public TokenStream {
 public:
  bool advance() override;
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 protected:
  // Characters for which `in_token` holds form tokens. Malformed UTF-8 bytes are handed
  // to it as one invalid unit each (utf8::kInvalid).
  CharRunTokenStream(std::string_view text, Token& token, bool (*in_token)(char32_t))
      : text_(text), token_(&token), in_token_(in_token) {}

 private:
  // Whether the character at `at` belongs to a token; `length` gets its byte length.
  bool in_token_at(size_t at, size_t& length);

  std::string_view text_;
  size_t cursor_ = 0;
  Token* token_;
  bool (*in_token_)(char32_t);
  // in_token_ of the ASCII characters met so far (bit c of the two words).
  std::array<uint64_t, 2> ascii_known_{};
  std::array<uint64_t, 2> ascii_in_{};
};

}  // namespace teralith
