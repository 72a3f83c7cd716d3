// UTF-8: stepping through text one character at a time, writing characters, checking
// text and turning bytes into text.
//
// Well-formed means: shortest form, no surrogates, nothing past U+10FFFF. A malformed
// sequence is read as its maximal invalid subpart (the longest start of a well-formed
// sequence, or one byte when there is none), as the Unicode standard's practice for
// replacement characters has it: "61 E2 82 62" is 'a', one invalid unit of two bytes,
// 'b'. Texts reach us from outside (page bodies, file names, JSON, query text), so no
// input makes a reader read past its end.
//
// Thread safety: pure functions.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr size_t kMaxLength = 4;

struct Decoded {
  char32_t code_point;  // kInvalid for a malformed sequence
  size_t length;        // bytes it covers, at least 1
};

// Any character, or a malformed sequence; out of line.
Decoded decode_any(std::string_view text, size_t at);

// Whether a byte continues a sequence (10xxxxxx) rather than starting one.
inline constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether `p`, with `left` bytes from it on, starts a well-formed three-byte character whose
// lead byte allows any continuation bytes (E1..EC, EE, EF): nearly all of the Basic
// Multilingual Plane, every common Chinese character among them.
inline bool starts_plain_three_byte(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  return lead >= 0xE1 && lead <= 0xEF && lead != 0xED && left >= 3 && is_continuation(p[1]) && is_continuation(p[2]);
}

// The character that starts at `text[at]`. REQUIRES: at < text.size().
//
// Inline for ASCII and for the well-formed two- and three-byte characters whose lead byte
// allows any continuation bytes (C2..DF, E1..EC, EE, EF: nearly all of the Basic
// Multilingual Plane, every common Chinese character among them), which a segmenter or a
// lower-caser reads one after the other; anything else is decoded out of line.
inline Decoded decode(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const size_t left = text.size() - at;
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1};
  if (starts_plain_three_byte(p, left)) {
    return {static_cast<char32_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && is_continuation(p[1])) {
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  }
  return decode_any(text, at);
}

// The length of a well-formed sequence that starts with `lead` (1 to 4), or 0 for a byte
// that starts none (a continuation byte, C0, C1, F5 to FF).
size_t sequence_length(unsigned char lead);

// Whether every byte is ASCII (and the text therefore valid UTF-8 of one byte per character).
inline bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Writes the UTF-8 form of a code point (at most U+10FFFF) at `out` and returns its
// length. REQUIRES: room for kMaxLength bytes.
size_t encode(char32_t code_point, uint8_t* out);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append(std::string& out, char32_t code_point);

bool is_valid(std::string_view text);

// The number of characters, a malformed sequence counting as one (as it shows in
// `to_lossy`): the column of a position in text.
size_t count_chars(std::string_view text);

// The text with each maximal invalid subpart replaced by one U+FFFD.
std::string to_lossy(std::string_view bytes);

}  // namespace utf8
