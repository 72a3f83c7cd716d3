// Postings: a DocSet that also gives each document's term frequency and positions.
//
// Thread safety: used by one thread at a time.

#pragma once

#include <cstdint>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/postings/doc_set.hpp"

namespace teralith {

class Postings : public DocSet {
 public:
  // The current document's term frequency (1 when the list keeps none).
  virtual uint32_t term_freq() const = 0;
  // Appends the current document's positions, each plus `offset`, to `output`. Nothing
  // when positions were not read. Damaged position data gives DataCorruption (with
  // `output` as it was).
  virtual Result<void> append_positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) = 0;

  // `output` replaced by the current document's positions plus `offset`.
  Result<void> positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
    output.clear();
    return append_positions_with_offset(offset, output);
  }
  Result<void> positions(std::vector<uint32_t>& output) { return positions_with_offset(0, output); }
};

}  // namespace teralith
