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
  // The class of every byte as the scan of a run reads it: kOut or kIn for an ASCII
  // character outside or inside tokens, kNonAscii for a byte that starts (or is part of)
  // a non-ASCII character, which is decoded. One table load per byte scanned.
  class AsciiClasses {
   public:
    static constexpr uint8_t kOut = 0;
    static constexpr uint8_t kIn = 1;
    static constexpr uint8_t kNonAscii = 2;

    static AsciiClasses of(bool (*in_token)(char32_t)) {
      AsciiClasses classes;
      for (char32_t c = 0; c < 0x100; ++c) {
        classes.classes_[c] = c >= 0x80 ? kNonAscii : in_token(c) ? kIn : kOut;
      }
      return classes;
    }
    uint8_t class_of(unsigned char byte) const { return classes_[byte]; }

   private:
    std::array<uint8_t, 256> classes_{};
  };

  bool advance() override;
  // advance(), the token's ASCII capitals lowered as its bytes are copied out of the text,
  // in the one pass; `non_ascii` is set when the token holds other bytes, which are left
  // for the lower-casing filter to map.
  bool advance_lowering_ascii(bool& non_ascii);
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
  // Moves past the next token and sets its offsets and position; false at the end.
  bool next_run();

  std::string_view text_;
  size_t cursor_ = 0;
  Token* token_;
  bool (*in_token_)(char32_t);
  const AsciiClasses* ascii_;
};

}  // namespace teralith
