#include "fs/search/jieba_tokenizer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "teralith/tokenizer/lower_caser.hpp"
#include "utf8/utf8.hpp"

namespace fw::fs::search {

namespace {

// Slices are small enough that the segmenter's per-character tables stay a few megabytes,
// and large enough that a slice boundary is rare.
constexpr size_t kSliceBytes = 64 * 1024;

bool is_cut_point(char c) { return c == '\n' || c == ' ' || c == '\t'; }

// The end of the slice that starts at `from`: just after the last whitespace byte within
// kSliceBytes; without one, at a character boundary.
size_t slice_end(std::string_view text, size_t from) {
  if (text.size() - from <= kSliceBytes) return text.size();
  const size_t limit = from + kSliceBytes;
  for (size_t i = limit; i > from; --i) {
    if (is_cut_point(text[i - 1])) return i;
  }
  size_t end = limit;
  while (end > from + 1 && utf8::is_continuation(text[end]) && limit - end < 3) --end;
  return end;
}

}  // namespace

JiebaTokenStream::JiebaTokenStream(const Segmenter* segmenter, std::string_view text, SegmentMode mode,
                                   bool ordinal_positions, std::string* lower_case_buffer)
    : segmenter_(segmenter),
      text_(text),
      mode_(mode),
      ordinal_positions_(ordinal_positions),
      lower_case_buffer_(lower_case_buffer) {
  if (segment_more()) fill_token(words_.front());
}

bool JiebaTokenStream::segment_more() {
  if (segmenter_ == nullptr) return false;
  while (index_ == words_.size()) {
    if (next_byte_ == text_.size()) return false;
    const size_t end = slice_end(text_, next_byte_);
    words_.clear();
    // Room for the words of most slices at once, rather than growing one word at a time:
    // a character in three bytes of Chinese text, or a word or mark of English, every
    // three bytes or so, and a few more for the words found inside longer ones.
    words_.reserve((end - next_byte_) / 3 + 16);
    index_ = 0;
    next_char_ += segmenter_->cut(text_.substr(next_byte_, end - next_byte_), mode_, next_byte_, next_char_, words_);
    next_byte_ = end;
  }
  return true;
}

// Whether a byte may start a character that lower-casing changes, ASCII aside. Lead bytes
// E3 to E9 start the characters U+3000 to U+9FFF (Chinese characters and the CJK marks
// around them), none of which has case, and continuation bytes start nothing; a word of
// such characters, however its bytes run, gives itself back. Any other lead byte may start
// a cased character.
constexpr std::array<bool, 256> kMayStartCased = [] {
  std::array<bool, 256> may{};
  for (unsigned c = 0xC0; c < 0x100; ++c) may[c] = c < 0xE3 || c > 0xE9;
  return may;
}();

namespace {

// The words are read eight bytes at a time into a number whose first byte is the lowest.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t kHighBits = 0x8080808080808080;

// The eight bytes of `x` with the ASCII capitals among them lowered, any other byte as it is:
// the low seven bits of each byte plus 0x3F reach the high bit from 'A' up, plus 0x25 from
// '[' up, and no sum carries into the next byte.
constexpr uint64_t lowered_ascii8(uint64_t x) {
  const uint64_t low7 = x & ~kHighBits;
  const uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3F;
  const uint64_t past_z = low7 + 0x2525252525252525;
  const uint64_t capitals = from_a & ~past_z & ~x & kHighBits;
  return x | (capitals >> 2);
}

// Whether a byte among the high bits `high` of the eight bytes `x` may start a cased
// character: only lead bytes can (both top bits set), so only those are looked up.
bool any_may_start_cased(uint64_t x, uint64_t high) {
  for (uint64_t leads = high & (x << 1); leads != 0; leads &= leads - 1) {
    if (kMayStartCased[static_cast<uint8_t>(x >> (std::countr_zero(leads) & ~7))]) return true;
  }
  return false;
}

}  // namespace

void JiebaTokenStream::fill_token(const SegmentWord& word) {
  token_.offset_from = word.byte_from;
  token_.offset_to = word.byte_to;
  if (ordinal_positions_) {
    token_.position = handed_out_;
  } else {
    token_.position = word.char_from;
    token_.position_length = word.char_len;
  }
  // The segmenter's words lie within the text.
  const std::string_view text(text_.data() + word.byte_from, word.byte_to - word.byte_from);
  if (lower_case_buffer_ == nullptr) {
    token_.text.assign(text);
    return;
  }
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    // Spaces and punctuation marks, most of the tokens of a page in a Western language.
    const char lowered = teralith::lowered_ascii(static_cast<unsigned char>(text[0]));
    token_.text.resize_and_overwrite(1, [lowered](char* to, size_t) {
      to[0] = lowered;
      return size_t{1};
    });
    return;
  }
  // Eight bytes at a time where the text goes on for eight bytes from each step, as it does
  // for all but the words at its very end: a word's bytes are lowered and looked at for
  // cased characters together, where a byte at a time cost more than the rest of the token.
  const size_t n = text.size();
  if (word.byte_from + ((n + 7) & ~size_t{7}) > text_.size()) {
    if (teralith::assign_lowering_ascii(token_.text, text, [](unsigned char c) { return kMayStartCased[c]; }))
      teralith::lowercase_in_place(token_.text, *lower_case_buffer_);
    return;
  }
  bool marked = false;
  const auto step = [&](uint64_t x, char* to) {
    if (const uint64_t high = x & kHighBits; high != 0 && !marked) marked = any_may_start_cased(x, high);
    const uint64_t lowered = lowered_ascii8(x);
    std::memcpy(to, &lowered, 8);
  };
  token_.text.resize_and_overwrite((n + 7) & ~size_t{7}, [&](char* to, size_t) {
    size_t at = 0;
    uint64_t x;
    for (; n - at >= 8; at += 8) {
      std::memcpy(&x, text.data() + at, 8);
      step(x, to + at);
    }
    if (at < n) {
      std::memcpy(&x, text.data() + at, 8);
      step(x & ((uint64_t{1} << (8 * (n - at))) - 1), to + at);  // the bytes past the word count as nothing
    }
    return n;
  });
  // A word with a character that may have case also goes through the filter's lowering.
  if (marked) teralith::lowercase_in_place(token_.text, *lower_case_buffer_);
}

bool JiebaTokenStream::advance() {
  if (index_ == words_.size() && !segment_more()) return false;
  fill_token(words_[index_]);
  ++index_;
  ++handed_out_;
  return true;
}

JiebaTokenStream JiebaTokenizer::token_stream(std::string_view text) const {
  const auto segmenter = default_segmenter();
  return JiebaTokenStream(segmenter ? *segmenter : nullptr, text, mode_, ordinal_positions_);
}

}  // namespace fw::fs::search
