#pragma once

// UTF-8 checks shared by the key texts of the error messages and the regex parser.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace teralith::fst {

// Length (1 to 4) of the well-formed UTF-8 sequence at `i`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well formed).
inline size_t utf8_len_at(std::span<const uint8_t> s, size_t i) {
  const uint8_t c = s[i];
  size_t len;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline size_t utf8_len_at(std::string_view s, size_t i) {
  return utf8_len_at(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()), i);
}

inline bool is_valid_utf8(std::span<const uint8_t> s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = utf8_len_at(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace teralith::fst
