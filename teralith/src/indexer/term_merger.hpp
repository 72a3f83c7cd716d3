#pragma once

// TermMerger: the terms of one field over several segments as one increasing stream;
// each distinct term once, with the (segment ordinal, term ordinal) of every segment
// that holds it, in segment-ordinal order.
//
// Thread safety: one thread.

#include <cstdint>
#include <span>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_fst/union.hpp"

namespace teralith {

struct TermOrdinal {
  uint32_t segment_ord;
  uint64_t term_ord;
};

class TermMerger {
 public:
  // One dictionary per segment, in segment-ordinal order; the merger keeps them open.
  static Result<TermMerger> create(std::vector<TermDictionary> dictionaries);

  // Moves to the next term; false once every dictionary is exhausted.
  Result<bool> advance();
  std::span<const uint8_t> key() const { return key_; }
  std::span<const TermOrdinal> current() const { return current_; }
  const TermDictionary& dictionary(uint32_t segment_ord) const { return dictionaries_[segment_ord]; }

 private:
  TermMerger(std::vector<TermDictionary> dictionaries, fst::Union stream)
      : dictionaries_(std::move(dictionaries)), stream_(std::move(stream)) {}

  std::vector<TermDictionary> dictionaries_;
  fst::Union stream_;
  std::vector<uint8_t> key_;
  std::vector<TermOrdinal> current_;
};

}  // namespace teralith
