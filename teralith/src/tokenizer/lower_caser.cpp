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

namespace {

// Lowers the ASCII capitals of a word of ASCII bytes, without a branch on the letters:
// with every byte below 0x80 no sum carries into the next byte, and the high bit of a
// byte plus 0x3F is set from 'A' on, that of a byte plus 0x25 from past 'Z' on. Lowering
// twice is lowering once, so words may overlap.
template <class Word>
[[gnu::always_inline]] inline Word lower_ascii_word(Word word) {
  constexpr Word kHighBits = static_cast<Word>(0x8080808080808080ull);
  const Word from_a = word + static_cast<Word>(0x3F3F3F3F3F3F3F3Full);
  const Word past_z = word + static_cast<Word>(0x2525252525252525ull);
  return word | static_cast<Word>((from_a & ~past_z & kHighBits) >> 2);
}

// Lowers the word at `p` in place; false (nothing written) when it holds a non-ASCII byte.
template <class Word>
[[gnu::always_inline]] inline bool lower_ascii_at(char* p) {
  constexpr Word kHighBits = static_cast<Word>(0x8080808080808080ull);
  Word word;
  std::memcpy(&word, p, sizeof(Word));
  if ((word & kHighBits) != 0) return false;
  word = lower_ascii_word(word);
  std::memcpy(p, &word, sizeof(Word));
  return true;
}

}  // namespace

void lowercase_in_place(std::string& text, std::string& buffer) {
  // ASCII text, the common case, is lowered in place a word at a time, the last word
  // overlapping the one before rather than going byte by byte (tokens are mostly shorter
  // than a word or two); lowering leaves ASCII characters ASCII, so text that turns out
  // not to be ASCII can still be lowered from the start.
  char* const p = text.data();
  const size_t n = text.size();
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      if (!lower_ascii_at<uint64_t>(p + i)) return lowercase_unicode(text, buffer);
    }
    if (n % 8 != 0 && !lower_ascii_at<uint64_t>(p + n - 8)) return lowercase_unicode(text, buffer);
    return;
  }
  if (n >= 4) {
    if (!lower_ascii_at<uint32_t>(p) || !lower_ascii_at<uint32_t>(p + n - 4)) return lowercase_unicode(text, buffer);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) return lowercase_unicode(text, buffer);
    p[i] = static_cast<char>(c | ((static_cast<unsigned>(c - 'A') < 26u) << 5));
  }
}

}  // namespace teralith
