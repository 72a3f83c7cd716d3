// PreTokenizedString: a text that arrives with its tokens already made, so that the
// indexer takes them instead of running the field's analyzer; and the stream over them.
//
// JSON form (compact, keys in this order):
//   {"text":"…","tokens":[{"offset_from":0,"offset_to":5,"position":0,"text":"…","position_length":1},…]}
// Reading takes the keys in any order, ignores unknown keys, requires every listed key and
// refuses a repeated one; the records may also be given as arrays in the listed order.
//
// Thread safety: plain values; a stream is used by one thread at a time.

#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "teralith/tokenizer/tokenizer_api.hpp"

namespace teralith {

struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;

  // The compact JSON text.
  std::string to_json() const;
  // Fails with the JSON reader's message.
  static std::expected<PreTokenizedString, std::string> from_json(std::string_view json);

  friend bool operator==(const PreTokenizedString&, const PreTokenizedString&) = default;
};

// Yields the stored tokens unchanged, in their stored order.
class PreTokenizedStream final : public TokenStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString value) : value_(std::move(value)) {}
  bool advance() override;
  // REQUIRES: the last advance() returned true; stops the program otherwise.
  const Token& token() const override;
  Token& token_mut() override;

 private:
  PreTokenizedString value_;
  size_t current_ = static_cast<size_t>(-1);  // one before the first token
};

}  // namespace teralith
