#include "teralith/tokenizer/char_run_token_stream.hpp"

#include "utf8/utf8.hpp"

namespace teralith {

bool CharRunTokenStream::advance() {
  Token& token = *token_;
  token.text.clear();
  token.position = token.position + 1;  // wraps from the reset value to 0
  while (cursor_ < text_.size()) {
    const utf8::Decoded d = utf8::decode(text_, cursor_);
    if (in_token_(d.code_point)) break;
    cursor_ += d.length;
  }
  if (cursor_ >= text_.size()) return false;
  const size_t start = cursor_;
  while (cursor_ < text_.size()) {
    const utf8::Decoded d = utf8::decode(text_, cursor_);
    if (!in_token_(d.code_point)) break;
    cursor_ += d.length;
  }
  token.offset_from = start;
  token.offset_to = cursor_;
  token.text.append(text_.substr(start, cursor_ - start));
  return true;
}

}  // namespace teralith
