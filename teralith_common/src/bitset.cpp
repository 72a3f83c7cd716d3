/*
 * Holds sets of ids as 64-bit words, id i being bit i % 64 of word i / 64, in a mutable form and a
 * read-only form over stored bytes. serialize writes the layout that ReadOnlyBitSet::open checks.
 * The mutable form updates its count in len_ with each change, while the read-only form counts on
 * demand. An id beyond the stored words stops the program, but stored bytes of an unfit length are
 * reported as invalid data.
 */
#include "teralith_common/bitset.hpp"

#include <bit>

#include "heldbytes/panic.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith::common {
namespace {

// Rounds up: 0 needs no word, 64 needs one and 65 needs two. The cast comes before the addition so
// that a max_value near 2^32 does not wrap in 32 bits.
size_t words_for(uint32_t max_value) { return (static_cast<size_t>(max_value) + 63) / 64; }

}  // namespace

void assert_equal_u64(uint64_t left, uint64_t right) {
  if (left != right) {
    heldbytes::panic("assertion `left == right` failed\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right));
  }
}

BitSet BitSet::with_max_value(uint32_t max_value) {
  BitSet set;
  set.max_value_ = max_value;
  set.words_.assign(words_for(max_value), 0);
  return set;
}

BitSet BitSet::with_max_value_and_full(uint32_t max_value) {
  BitSet set;
  set.max_value_ = max_value;
  set.words_.assign(words_for(max_value), ~uint64_t{0});
  // Bits from max_value up must stay clear to agree with len_: for 70 the second word becomes 2^6
  // - 1, ids 64 to 69. A multiple of 64 has to skip this, since the mask would be 0 and wipe a
  // full word, and for 0 there is no last word.
  if (max_value % 64 != 0) set.words_.back() = (uint64_t{1} << (max_value % 64)) - 1;
  set.len_ = max_value;
  return set;
}

void BitSet::insert(uint32_t id) {
  if (id / 64 >= words_.size()) heldbytes::panic("bit set id " + std::to_string(id) + " out of range");
  uint64_t& w = words_[id / 64];
  const uint64_t mask = uint64_t{1} << (id % 64);
  // Counted only when the bit was clear, so inserting an id twice adds one.
  if (!(w & mask)) ++len_;
  w |= mask;
}

void BitSet::remove(uint32_t id) {
  if (id / 64 >= words_.size()) heldbytes::panic("bit set id " + std::to_string(id) + " out of range");
  uint64_t& w = words_[id / 64];
  const uint64_t mask = uint64_t{1} << (id % 64);
  if (w & mask) --len_;
  w &= ~mask;
}

bool BitSet::contains(uint32_t id) const {
  if (id / 64 >= words_.size()) heldbytes::panic("bit set id " + std::to_string(id) + " out of range");
  return (words_[id / 64] >> (id % 64)) & 1;
}

void BitSet::intersect_update(const ReadOnlyBitSet& other) {
  const size_t n = std::min(words_.size(), other.num_words());
  uint64_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    words_[i] &= other.word(i);
    len += static_cast<uint64_t>(std::popcount(words_[i]));
  }
  len_ = len;
}

std::optional<size_t> BitSet::first_non_empty_bucket(size_t bucket) const {
  // A bucket equal to the word count is allowed and finds nothing, so a caller may pass the last
  // bucket plus one.
  if (bucket > words_.size()) heldbytes::panic("bucket out of range");
  for (size_t i = bucket; i < words_.size(); ++i) {
    if (words_[i] != 0) return i;
  }
  return std::nullopt;
}

IoResult<void> BitSet::serialize(Write& writer) const {
  std::vector<uint8_t> bytes;
  // A 4-byte max_value, then 8 bytes a word: max_value 70 gives 20 bytes. The count is not stored.
  bytes.reserve(4 + 8 * words_.size());
  append_le<uint32_t>(max_value_, bytes);
  for (uint64_t w : words_) append_le<uint64_t>(w, bytes);
  FW_TRY(writer.write_all(std::span<const uint8_t>(bytes)));
  return writer.flush();
}

IoResult<ReadOnlyBitSet> ReadOnlyBitSet::open(heldbytes::HeldBytes bytes) {
  if (bytes.len() < 4) return std::unexpected(invalid_data("Bit set shorter than its 4-byte header"));
  auto [header, words] = bytes.split(4);
  const uint32_t max_value = load_le<uint32_t>(header.as_span());
  if (words.len() % 8 != 0) return std::unexpected(invalid_data("Bit set words are not a multiple of 8 bytes"));
  // Fewer words than max_value needs would make lookups of valid ids run past the data.
  if (words.len() / 8 < words_for(max_value)) return std::unexpected(invalid_data("Bit set shorter than its max value"));
  return ReadOnlyBitSet(std::move(words), max_value);
}

bool ReadOnlyBitSet::contains(uint32_t id) const {
  if (id / 8 >= data_.len()) heldbytes::panic("bit set id " + std::to_string(id) + " out of range");
  // Addresses bytes rather than words, which agrees with word() because words are stored low byte
  // first: id 70 is bit 6 of byte 8, and also bit 6 of word 1.
  return (data_[id / 8] >> (id % 8)) & 1;
}

uint64_t ReadOnlyBitSet::word(size_t i) const { return load_le<uint64_t>(data_.as_span().subspan(i * 8, 8)); }

uint64_t ReadOnlyBitSet::count_ones() const {
  // Only ids below max_value are members (iteration never yields the others): stray bits
  // above it in a damaged file must not count, or a segment would claim more alive
  // documents than it yields.
  uint64_t count = 0;
  const size_t full_words = max_value_ / 64;
  for (size_t i = 0; i < full_words; ++i) count += static_cast<uint64_t>(std::popcount(word(i)));
  if (max_value_ % 64 != 0) {
    const uint64_t below_max = (uint64_t{1} << (max_value_ % 64)) - 1;
    count += static_cast<uint64_t>(std::popcount(word(full_words) & below_max));
  }
  return count;
}

std::optional<uint32_t> ReadOnlyBitSet::Iter::next() {
  while (true) {
    if (!loaded_ || current_ == 0) {
      // The first call must load word 0, so the index advances only once a word has been loaded
      // and used up.
      if (loaded_) ++word_index_;
      if (word_index_ >= set_->num_words()) return std::nullopt;
      current_ = set_->word(word_index_);
      loaded_ = true;
      continue;
    }
    // countr_zero finds the lowest remaining id and the next line clears that bit, so 0b101 in
    // word 1 yields 64, then 66. The id is 64 bits wide so that surplus words cannot wrap it below
    // max_value.
    const uint64_t id = 64 * static_cast<uint64_t>(word_index_) + static_cast<uint64_t>(std::countr_zero(current_));
    current_ &= current_ - 1;
    if (id >= set_->max_value()) {
      word_index_ = set_->num_words();  // every later id is larger still
      return std::nullopt;
    }
    return static_cast<uint32_t>(id);
  }
}

ReadOnlyBitSet intersect_bitsets(const ReadOnlyBitSet& left, const ReadOnlyBitSet& right) {
  assert_equal_u64(left.max_value(), right.max_value());
  // Only the words that hold ids below max_value: a set read from a file may carry more,
  // and both have at least these (open refuses fewer).
  const size_t words = words_for(left.max_value());
  std::vector<uint8_t> out;
  out.reserve(words * 8);
  for (size_t i = 0; i < words; ++i) append_le<uint64_t>(left.word(i) & right.word(i), out);
  return ReadOnlyBitSet(heldbytes::HeldBytes(std::move(out)), left.max_value());
}

}  // namespace teralith::common
