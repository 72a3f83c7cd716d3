#include "teralith/tokenizer/char_run_token_stream.hpp"

#include "utf8/utf8.hpp"

namespace teralith {

// ASCII characters, most of any text, are classified once per stream and decoded
// without the UTF-8 decoder: this runs once per character indexed.
bool CharRunTokenStream::in_token_at(size_t at, size_t& length) {
  const auto byte = static_cast<unsigned char>(text_[at]);
  if (byte < 0x80) {
    length = 1;
    const uint64_t bit = uint64_t{1} << (byte & 63);
    const size_t word = byte >> 6;
    if ((ascii_known_[word] & bit) == 0) {
      ascii_known_[word] |= bit;
      if (in_token_(byte)) ascii_in_[word] |= bit;
    }
    return (ascii_in_[word] & bit) != 0;
  }
  const utf8::Decoded d = utf8::decode(text_, at);
  length = d.length;
  return in_token_(d.code_point);
}

bool CharRunTokenStream::advance() {
  Token& token = *token_;
  token.text.clear();
  token.position = token.position + 1;  // wraps from the reset value to 0
  size_t length = 0;
  while (cursor_ < text_.size()) {
    if (in_token_at(cursor_, length)) break;
    cursor_ += length;
  }
  if (cursor_ >= text_.size()) return false;
  const size_t start = cursor_;
  while (cursor_ < text_.size()) {
    if (!in_token_at(cursor_, length)) break;
    cursor_ += length;
  }
  token.offset_from = start;
  token.offset_to = cursor_;
  token.text.append(text_.substr(start, cursor_ - start));
  return true;
}

}  // namespace teralith
