/*
 * Yields the set bits of a bit set as ascending document numbers. unvisited_ is a working copy of
 * the current word without the bits already returned, so the bit set itself isn't changed.
 */
#include "teralith/query/bitset_doc_set.hpp"

#include <bit>

namespace teralith {

BitSetDocSet::BitSetDocSet(common::BitSet bits) : bits_(std::move(bits)) {
  if (bits_.max_value() == 0 || bits_.num_words() == 0) return;
  go_to_word_from(0);
}

// Needs a non-zero unvisited_. With word_ 2 and bits 1 and 3 left, it returns 129 and leaves bit
// 3.
DocId BitSetDocSet::take_lowest() {
  const int bit = std::countr_zero(unvisited_);
  unvisited_ &= unvisited_ - 1;
  doc_ = word_ * 64 + static_cast<DocId>(bit);
  return doc_;
}

DocId BitSetDocSet::go_to_word_from(size_t word) {
  const auto next = word < bits_.num_words() ? bits_.first_non_empty_bucket(word) : std::nullopt;
  if (!next) {
    unvisited_ = 0;
    doc_ = DOC_END;
    return doc_;
  }
  word_ = static_cast<uint32_t>(*next);
  unvisited_ = bits_.words()[*next];
  return take_lowest();
}

DocId BitSetDocSet::advance() {
  if (doc_ == DOC_END) return DOC_END;
  if (unvisited_ != 0) return take_lowest();
  return go_to_word_from(word_ + 1);
}

DocId BitSetDocSet::seek(DocId target) {
  if (doc_ >= target) return doc_;
  if (target >= bits_.max_value()) {
    doc_ = DOC_END;
    unvisited_ = 0;
    return doc_;
  }
  const uint32_t target_word = target / 64;
  // Within the current word it steps, which may carry on into a later word if no bit at or after
  // the target is left.
  if (target_word <= word_) {
    while (doc_ < target) advance();
    return doc_;
  }
  word_ = target_word;
  // Drops the bits below the target: for 70, word 1 loses its lowest six bits, documents 64 to 69.
  unvisited_ = bits_.words()[target_word] & (~uint64_t{0} << (target % 64));
  if (unvisited_ != 0) return take_lowest();
  return go_to_word_from(word_ + 1);
}

}  // namespace teralith
