#include "teralith/tokenizer/lower_caser.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// The full lower-case mapping of one character. Of the unconditional special cases only
// U+0130 maps to more than one character; the conditional ones (final sigma, Lithuanian,
// Turkic) are context or language rules we deliberately do not apply.
void append_lowercase(std::string& out, char32_t c) {
  if (c == 0x130) {
    out.push_back('i');
    utf8::append(out, 0x307);
    return;
  }
  utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

}  // namespace

void to_lowercase_unicode(std::string_view text, std::string& output) {
  output.clear();
  output.reserve(std::max<size_t>(50, text.size()));
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.code_point == utf8::kInvalid) {
      output.append(text.substr(i, d.length));
    } else {
      append_lowercase(output, d.code_point);
    }
    i += d.length;
  }
}

namespace {

void lowercase_unicode(std::string& text, std::string& buffer) {
  to_lowercase_unicode(text, buffer);
  std::swap(text, buffer);
}

}  // namespace

void lowercase_in_place(std::string& text, std::string& buffer) {
  // ASCII text, the common case, is lowered in place eight bytes at a time and then byte
  // by byte, without a branch on the letters; lowering leaves ASCII characters ASCII, so
  // text that turns out not to be ASCII can still be lowered from the start.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  char* const p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & kHighBits) != 0) return lowercase_unicode(text, buffer);
    // With every byte below 0x80 no sum carries into the next byte: the high bit of a
    // byte plus 0x3F is set from 'A' on, that of a byte plus 0x25 from past 'Z' on.
    const uint64_t from_a = word + 0x3F3F3F3F3F3F3F3Full;
    const uint64_t past_z = word + 0x2525252525252525ull;
    word |= (from_a & ~past_z & kHighBits) >> 2;
    std::memcpy(p + i, &word, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) return lowercase_unicode(text, buffer);
    p[i] = static_cast<char>(c | ((static_cast<unsigned>(c - 'A') < 26u) << 5));
  }
}

}  // namespace teralith
