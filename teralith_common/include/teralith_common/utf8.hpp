// Stepping through UTF-8 text one character at a time, and checking that a text is UTF-8.
// Well-formed means: no overlong forms, no surrogates, nothing past U+10FFFF.
//
// Texts reach the analyzers from outside (page bodies, query text) and are not checked
// for validity first, so a malformed sequence must never make us read past the end: it
// decodes as one invalid unit covering its first byte only.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace teralith::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kInvalid for a malformed byte
  size_t length;        // bytes consumed, at least 1
};

// REQUIRES: at < text.size().
Decoded decode(std::string_view text, size_t at);

// Appends the UTF-8 form of a valid code point.
void append(std::string& out, char32_t code_point);

bool is_valid(std::string_view text);

// The text with every malformed sequence replaced by U+FFFD (names read back from files).
std::string lossy(std::string_view bytes);

}  // namespace teralith::utf8
