#include "teralith/tokenizer/char_run_token_stream.hpp"

#include "teralith/tokenizer/lower_caser.hpp"
#include "utf8/utf8.hpp"

namespace teralith {

bool CharRunTokenStream::non_ascii_in_token_at(size_t at, size_t& length) const {
  const utf8::Decoded d = utf8::decode(text_, at);
  length = d.length;
  return in_token_(d.code_point);
}

size_t CharRunTokenStream::end_of_run(size_t at, bool in) const {
  const std::string_view text = text_;
  const AsciiClasses& ascii = *ascii_;
  const uint8_t same = in ? AsciiClasses::kIn : AsciiClasses::kOut;
  while (at < text.size()) {
    const uint8_t cls = ascii.class_of(static_cast<unsigned char>(text[at]));
    if (cls == same) [[likely]] {
      ++at;
      continue;
    }
    if (cls != AsciiClasses::kNonAscii) return at;
    size_t length = 0;
    if (non_ascii_in_token_at(at, length) != in) return at;
    at += length;
  }
  return at;
}

bool CharRunTokenStream::next_run() {
  Token& token = *token_;
  token.text.clear();
  token.position = token.position + 1;  // wraps from the reset value to 0
  const size_t start = end_of_run(cursor_, false);
  if (start >= text_.size()) {
    cursor_ = start;
    return false;
  }
  cursor_ = end_of_run(start, true);
  token.offset_from = start;
  token.offset_to = cursor_;
  return true;
}

bool CharRunTokenStream::advance() {
  if (!next_run()) return false;
  Token& token = *token_;
  token.text.append(text_.substr(token.offset_from, token.offset_to - token.offset_from));
  return true;
}

bool CharRunTokenStream::advance_lowering_ascii(bool& non_ascii) {
  if (!next_run()) return false;
  Token& token = *token_;
  const std::string_view text(text_.data() + token.offset_from, token.offset_to - token.offset_from);
  non_ascii = assign_lowering_ascii(token.text, text, [](unsigned char c) { return c >= 0x80; });
  return true;
}

}  // namespace teralith
