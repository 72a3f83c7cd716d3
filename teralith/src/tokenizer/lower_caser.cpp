#include "teralith/tokenizer/lower_caser.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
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

// Which blocks of 64 characters of the Basic Multilingual Plane have no character that
// lower-casing changes, as ICU maps them; a bit per block, read once per process.
using BlockBits = std::array<uint64_t, 1024 / 64>;
const BlockBits& unchanged_blocks() {
  static const BlockBits bits = [] {
    BlockBits b{};
    for (uint32_t block = 0; block < 1024; ++block) {
      bool unchanged = true;
      for (uint32_t c = block * 64; c < block * 64 + 64 && unchanged; ++c) {
        unchanged = c != 0x130 && u_tolower(static_cast<UChar32>(c)) == static_cast<UChar32>(c);
      }
      if (unchanged) b[block / 64] |= uint64_t{1} << (block % 64);
    }
    return b;
  }();
  return bits;
}

// Whether lower-casing would give `text` back as it is: no ASCII capital, and every other
// character well-formed and in a block without case. Chinese words are all of this kind,
// and are then neither mapped character by character nor copied.
bool lower_case_already(std::string_view text) {
  const BlockBits& unchanged = unchanged_blocks();
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (static_cast<unsigned>(c - 'A') < 26u) return false;
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.code_point == utf8::kInvalid || d.code_point > 0xFFFF) return false;
    const uint32_t block = static_cast<uint32_t>(d.code_point) / 64;
    if (((unchanged[block / 64] >> (block % 64)) & 1) == 0) return false;
    i += d.length;
  }
  return true;
}

// `text` holds a non-ASCII byte; its bytes before `from` are lowered already.
void lowercase_unicode(std::string& text, size_t from, std::string& buffer) {
  if (lower_case_already(std::string_view(text).substr(from))) return;
  to_lowercase_unicode(text, buffer);
  std::swap(text, buffer);
}

}  // namespace

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

template <class Word>
[[gnu::always_inline]] inline Word load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof(Word));
  return word;
}

// Lowers the ASCII capitals of a word of ASCII bytes, without a branch on the letters:
// with every byte below 0x80 no sum carries into the next byte, and the high bit of a
// byte plus 0x3F is set from 'A' on, that of a byte plus 0x25 from past 'Z' on. Lowering
// twice is lowering once, so words may overlap.
template <class Word>
[[gnu::always_inline]] inline void store_lowered(char* p, Word word) {
  const Word from_a = word + static_cast<Word>(0x3F3F3F3F3F3F3F3Full);
  const Word past_z = word + static_cast<Word>(0x2525252525252525ull);
  word |= static_cast<Word>((from_a & ~past_z & static_cast<Word>(kHighBits)) >> 2);
  std::memcpy(p, &word, sizeof(Word));
}

}  // namespace

void lowercase_in_place(std::string& text, std::string& buffer) {
  // ASCII text, the common case, is lowered in place a word at a time, the last word
  // overlapping the one before rather than going byte by byte (tokens are mostly shorter
  // than a word or two). The last word is read before any word is written: a read that
  // overlaps a write still in flight waits for it. Lowering leaves ASCII characters
  // ASCII, so text that turns out not to be ASCII can still be lowered from the start.
  char* const p = text.data();
  const size_t n = text.size();
  if (n >= 8) {
    const auto last = load<uint64_t>(p + n - 8);
    for (size_t i = 0; i + 8 < n; i += 8) {
      const auto word = load<uint64_t>(p + i);
      if ((word & kHighBits) != 0) return lowercase_unicode(text, i, buffer);
      store_lowered(p + i, word);
    }
    if ((last & kHighBits) != 0) return lowercase_unicode(text, n - 8, buffer);
    return store_lowered(p + n - 8, last);
  }
  if (n >= 4) {
    const auto first = load<uint32_t>(p);
    const auto last = load<uint32_t>(p + n - 4);
    if (((first | last) & static_cast<uint32_t>(kHighBits)) != 0) return lowercase_unicode(text, 0, buffer);
    store_lowered(p, first);
    return store_lowered(p + n - 4, last);
  }
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) return lowercase_unicode(text, i, buffer);
    p[i] = lowered_ascii(c);
  }
}

}  // namespace teralith
