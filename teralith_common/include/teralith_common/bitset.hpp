// Bit sets over document numbers: the mutable BitSet the indexer fills, and
// ReadOnlyBitSet, which reads a serialized set in place.
//
// Serialized layout (the delete file's body):
//   max_value   u32 little-endian: ids are below it
//   words       ceil(max_value / 64) u64 little-endian words; id i is bit i % 64 of word i / 64
// Bits from max_value to the end of the last word are 0 in every set we write.
//
// Thread safety: a BitSet is owned by one task while it changes; a ReadOnlyBitSet is
// immutable and may be read from any number of threads.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"

namespace teralith::common {

class ReadOnlyBitSet;

class BitSet {
 public:
  // Every id absent.
  static BitSet with_max_value(uint32_t max_value);
  // Every id below max_value present.
  static BitSet with_max_value_and_full(uint32_t max_value);

  // REQUIRES (for insert, remove, contains): id / 64 < number of words; stops otherwise.
  void insert(uint32_t id);
  void remove(uint32_t id);
  bool contains(uint32_t id) const;

  uint64_t len() const { return len_; }
  uint32_t max_value() const { return max_value_; }
  size_t num_words() const { return words_.size(); }
  const std::vector<uint64_t>& words() const { return words_; }

  // ANDs each word with the other's (over the shorter word count) and recounts len.
  void intersect_update(const ReadOnlyBitSet& other);
  // The index of the first non-zero word at or after `bucket`, or none.
  // REQUIRES: bucket <= number of words.
  std::optional<size_t> first_non_empty_bucket(size_t bucket) const;

  // max_value, then every word, then a flush of `writer`.
  IoResult<void> serialize(Write& writer) const;

 private:
  std::vector<uint64_t> words_;
  uint64_t len_ = 0;
  uint32_t max_value_ = 0;
};

class ReadOnlyBitSet {
 public:
  ReadOnlyBitSet() = default;
  // Opens a serialized set without copying it. A body shorter than 4 bytes, whose words
  // part is not a multiple of 8 bytes, or with fewer words than max_value needs, is
  // refused as invalid data.
  static IoResult<ReadOnlyBitSet> open(heldbytes::HeldBytes bytes);

  // REQUIRES: id / 8 < the words' byte length (always true below max_value); stops otherwise.
  bool contains(uint32_t id) const;
  uint32_t max_value() const { return max_value_; }
  size_t num_words() const { return data_.len() / 8; }
  uint64_t word(size_t i) const;
  const heldbytes::HeldBytes& data() const { return data_; }
  // Number of set bits below max_value.
  uint64_t count_ones() const;

  // The set ids in increasing order; ids at or above max_value are never yielded.
  class Iter {
   public:
    explicit Iter(const ReadOnlyBitSet& set) : set_(&set) {}
    std::optional<uint32_t> next();

   private:
    const ReadOnlyBitSet* set_;
    size_t word_index_ = 0;
    uint64_t current_ = 0;
    bool loaded_ = false;
  };
  Iter iter() const { return Iter(*this); }

 private:
  friend ReadOnlyBitSet intersect_bitsets(const ReadOnlyBitSet& left, const ReadOnlyBitSet& right);
  ReadOnlyBitSet(heldbytes::HeldBytes data, uint32_t max_value) : data_(std::move(data)), max_value_(max_value) {}
  heldbytes::HeldBytes data_;
  uint32_t max_value_ = 0;
};

// The word-wise AND of two sets. REQUIRES: equal max_values and equal data lengths (stops
// with "assertion `left == right` failed" otherwise).
ReadOnlyBitSet intersect_bitsets(const ReadOnlyBitSet& left, const ReadOnlyBitSet& right);

// Stops with the equality assertion text when `left != right`.
void assert_equal_u64(uint64_t left, uint64_t right);

}  // namespace teralith::common
