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
  // Which ASCII characters belong to tokens: bit c of the two words.
  class AsciiClasses {
   public:
    static AsciiClasses of(bool (*in_token)(char32_t)) {
      AsciiClasses classes;
      for (char32_t c = 0; c < 0x80; ++c) {
        if (in_token(c)) classes.bits_[c >> 6] |= uint64_t{1} << (c & 63);
      }
      return classes;
    }
    bool contains(unsigned char byte) const { return (bits_[byte >> 6] >> (byte & 63) & 1) != 0; }

   private:
    std::array<uint64_t, 2> bits_{};
  };

  bool advance() override;
  const Token& token() const override { return *token_; }
  Token& token_mut() override { return *token_; }

 protected:
  // Characters for which `in_token` holds form tokens; `ascii` holds its answers for the
  // ASCII characters (most of any text), computed once for all streams of a kind.
  // Malformed UTF-8 bytes are handed to `in_token` as one invalid unit each
  // (utf8::kInvalid).
  CharRunTokenStream(std::string_view text, Token& token, bool (*in_token)(char32_t), const AsciiClasses& ascii)
      : text_(text), token_(&token), in_token_(in_token), ascii_(&ascii) {}

 private:
  // The end of the run from `at` of characters that are in tokens (`in` true) or not.
  // Runs once per character indexed, so the text is held in locals rather than read
  // through members each time.
  size_t end_of_run(size_t at, bool in) const;
  bool non_ascii_in_token_at(size_t at, size_t& length) const;

  std::string_view text_;
  size_t cursor_ = 0;
  Token* token_;
  bool (*in_token_)(char32_t);
  const AsciiClasses* ascii_;
};

}  // namespace teralith
