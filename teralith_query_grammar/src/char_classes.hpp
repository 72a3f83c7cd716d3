// The character classes of the query language. Classes are sets of code points; a byte
// that is not part of well-formed UTF-8 belongs to none of them.

#pragma once

#include <string_view>

namespace teralith::query_grammar {

// What the grammar skips and requires between tokens.
inline bool is_separator_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// Every one of these ends a word, but only separator spaces separate tokens.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

inline bool in_set(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

inline bool is_word_stop(char32_t c) { return in_set(c, U"\"'():[\\]^`{}"); }

// Only the plain space is special in a field name: a tab may be part of one.
inline bool is_field_special(char32_t c) { return in_set(c, U"+^`:{}\"'[]()!\\* "); }

inline bool excluded_first_in_range_word(char32_t c) { return in_set(c, U"\"()[]`{}"); }
inline bool excluded_later_in_range_word(char32_t c) { return in_set(c, U"\"()[]{}"); }

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace teralith::query_grammar
