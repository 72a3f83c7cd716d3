#include "base/unicode_text.hpp"

#include <utf8/utf8.hpp>

namespace fw::unicode {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

uint32_t next_code_point(std::string_view text, size_t& i) {
  const utf8::Decoded d = utf8::decode(text, i);
  i += d.length;
  return d.code_point;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  return trim_trailing_white_space(text.substr(begin));
}

std::string_view trim_trailing_white_space(std::string_view text) {
  // Backwards from the end, so a long text is not decoded in full. A character ends at
  // `end` when it starts at the last byte that is not a continuation byte (a decoder never
  // takes such a byte into an earlier sequence) and decodes to exactly `end`.
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && utf8::is_continuation(text[start])) --start;
    size_t next = start;
    if (!is_white_space(next_code_point(text, next)) || next != end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view cut(std::string_view text, size_t max_chars, size_t max_bytes) {
  // A text has no more characters than bytes.
  if (text.size() <= max_bytes && text.size() <= max_chars) return text;
  size_t end = 0;
  for (size_t chars = 0; end < text.size() && chars < max_chars; ++chars) {
    size_t next = end;
    next_code_point(text, next);
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace fw::unicode
