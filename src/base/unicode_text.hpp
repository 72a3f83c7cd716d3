// Small Unicode helpers over UTF-8 text: white space, trimming and cutting on character
// boundaries.
//
// Thread safety: pure functions. REQUIRES: every text argument is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw::unicode {

// The White_Space property.
bool is_white_space(uint32_t code_point);

// Decodes the scalar value starting at `text[i]` and advances `i` past it (the shared
// decoder's, so a malformed sequence gives utf8::kInvalid and is stepped over whole).
uint32_t next_code_point(std::string_view text, size_t& i);

// Without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);
// Without trailing White_Space characters.
std::string_view trim_trailing_white_space(std::string_view text);

// The longest prefix of at most `max_chars` scalar values and at most `max_bytes` bytes
// that ends on a character boundary.
std::string_view cut(std::string_view text, size_t max_chars, size_t max_bytes);

}  // namespace fw::unicode
