/*
 * Splits text into runs of letters and numbers, with is_alphanumeric as the class test and a table
 * built from it for ASCII bytes.
 */
#include "teralith/tokenizer/simple_tokenizer.hpp"

#include <unicode/uchar.h>

#include "utf8/utf8.hpp"

namespace teralith {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  // Malformed bytes separate tokens and never reach ICU.
  if (c == utf8::kInvalid) return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const int8_t category = u_charType(cp);
  // Numbers need not be alphabetic: U+00BD, one half, is accepted only here.
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

const CharRunTokenStream::AsciiClasses& SimpleTokenStream::ascii_classes() {
  static const AsciiClasses classes = AsciiClasses::of(is_alphanumeric);
  return classes;
}

SimpleTokenStream SimpleTokenizer::token_stream(std::string_view text) {
  token_.reset();
  return SimpleTokenStream(text, token_);
}

}  // namespace teralith
