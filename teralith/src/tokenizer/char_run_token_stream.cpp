#include "teralith/tokenizer/char_run_token_stream.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "teralith/tokenizer/lower_caser.hpp"
#include "utf8/utf8.hpp"

namespace teralith {
namespace {

#if defined(__SSE2__)
constexpr size_t kChunk = 16;
// Longer tokens are rare: they go through the byte loop.
constexpr size_t kMaxChunkedToken = 64;

size_t whole_chunks(size_t n) { return (n + kChunk - 1) & ~(kChunk - 1); }

// Sets `out` to the `n` bytes at `in` with their ASCII capitals lowered, 16 bytes at a
// time; tells whether any of them is not ASCII. Reads and writes up to whole_chunks(n)
// bytes: the caller knows they lie in its text, and the string is sized for them before
// being cut back to `n`.
bool assign_lowering_ascii_chunks(std::string& out, const char* in, size_t n) {
  int high = 0;
  out.resize_and_overwrite(whole_chunks(n), [&](char* to, size_t) {
    const __m128i before_a = _mm_set1_epi8('A' - 1);
    const __m128i after_z = _mm_set1_epi8('Z' + 1);
    const __m128i case_bit = _mm_set1_epi8(0x20);
    for (size_t i = 0; i < n; i += kChunk) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      // Signed comparisons: bytes from 0x80 up count as negative, never capitals.
      const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmplt_epi8(v, after_z));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(v, _mm_and_si128(capital, case_bit)));
      const size_t left = n - i;
      const int mine = left >= kChunk ? 0xFFFF : (1 << left) - 1;
      high |= _mm_movemask_epi8(v) & mine;
    }
    return n;
  });
  return high != 0;
}
#endif

}  // namespace

bool CharRunTokenStream::non_ascii_in_token_at(size_t at, size_t& length) const {
  const utf8::Decoded d = utf8::decode(text_, at);
  length = d.length;
  return in_token_(d.code_point);
}

size_t CharRunTokenStream::end_of_run(size_t at, bool in) const {
  const std::string_view text = text_;
  const AsciiClasses& ascii = *ascii_;
  const uint8_t same = in ? AsciiClasses::kIn : AsciiClasses::kOut;
  while (at < text.size()) {
    const uint8_t cls = ascii.class_of(static_cast<unsigned char>(text[at]));
    if (cls == same) [[likely]] {
      ++at;
      continue;
    }
    if (cls != AsciiClasses::kNonAscii) return at;
    size_t length = 0;
    if (non_ascii_in_token_at(at, length) != in) return at;
    at += length;
  }
  return at;
}

bool CharRunTokenStream::next_run() {
  Token& token = *token_;
  token.text.clear();
  token.position = token.position + 1;  // wraps from the reset value to 0
  const size_t start = end_of_run(cursor_, false);
  if (start >= text_.size()) {
    cursor_ = start;
    return false;
  }
  cursor_ = end_of_run(start, true);
  token.offset_from = start;
  token.offset_to = cursor_;
  return true;
}

bool CharRunTokenStream::advance() {
  if (!next_run()) return false;
  Token& token = *token_;
  token.text.append(text_.substr(token.offset_from, token.offset_to - token.offset_from));
  return true;
}

bool CharRunTokenStream::advance_lowering_ascii(bool& non_ascii) {
  if (!next_run()) return false;
  Token& token = *token_;
#if defined(__SSE2__)
  // Most tokens are a short word, lowered a chunk at a time where the text goes on far
  // enough for a whole chunk to be read.
  const size_t n = token.offset_to - token.offset_from;
  if (n <= kMaxChunkedToken && token.offset_from + whole_chunks(n) <= text_.size()) {
    non_ascii = assign_lowering_ascii_chunks(token.text, text_.data() + token.offset_from, n);
    return true;
  }
#endif
  const std::string_view text(text_.data() + token.offset_from, token.offset_to - token.offset_from);
  non_ascii = assign_lowering_ascii(token.text, text, [](unsigned char c) { return c >= 0x80; });
  return true;
}

}  // namespace teralith
